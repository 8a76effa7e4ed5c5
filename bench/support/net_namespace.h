// A network namespace of the benchmark's own, so that the kernel's network settings it needs (a
// rate limit on loopback, the listen queues' limits) change nothing on the host: net.* settings
// and qdiscs belong to the namespace they are made in.
#pragma once

#include <string>

namespace bench {

// Moves the calling process (before it starts any thread or child) into a new network namespace
// with its loopback up. Empty on success, else why it could not (not root, no unshare).
std::string enterOwnNetworkNamespace();

// Writes a net.* setting of the namespace (`name` as sysctl spells it); false when it cannot.
bool setNetSetting(const std::string& name, long value);
long netSetting(const std::string& name);  // -1 when unreadable

// Loopback's MTU, so that TCP on it uses the segments of a real network (1,500 bytes: a
// 1,448-byte MSS with timestamps).
bool setLoopbackMtu(int mtu);

// A token bucket on loopback's egress (both directions of a loopback connection pass it), or none
// for 0. Empty on success, else tc's complaint.
std::string limitLoopbackRate(int megabitsPerSecond);

}  // namespace bench
