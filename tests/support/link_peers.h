#pragma once
// The far ends of real links for tests: the caller's side of a pseudo-terminal, a TCP loopback
// connection, a local socket pair or a pair of pipes, read by a thread of its own (which can be told to stop reading,
// so that the door's buffers fill), and the door's side as descriptors for a LinkChannel.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class LinkPeer {
 public:
  enum class Kind { Pty, Socket, Pipes, SocketPair };

  explicit LinkPeer(Kind kind);
  ~LinkPeer();
  LinkPeer(const LinkPeer&) = delete;
  LinkPeer& operator=(const LinkPeer&) = delete;

  Kind kind() const { return kind_; }
  // The door's side: where it reads and where it writes (the same descriptor but for pipes).
  int doorIn() const { return doorIn_; }
  int doorOut() const { return doorOut_; }
  // The pseudo-terminal's device, for a tty link (Pty only).
  const std::string& deviceName() const { return device_; }

  // Writes to the door and returns once the door's side can read it.
  void send(std::string_view bytes);
  // Writes as much of `bytes` as the kernel takes now, without waiting; returns how much.
  std::size_t sendWhatFits(std::string_view bytes);
  // What reached the caller so far, after waiting up to `patienceMs` for at least `atLeast` bytes.
  std::string received(std::size_t atLeast = 0, int patienceMs = 2000);
  // The caller stops (or resumes) reading, so that the door's output backs up.
  // Returns once the reading thread has taken note.
  void stall(bool stalled);
  // The caller goes away; returns once the door's side can see it.
  void hangUp();
  // Whether the caller has seen the connection end (end of input), within `patienceMs`.
  bool sawEnd(int patienceMs = 1000);

 private:
  void readLoop();

  Kind kind_;
  int callerIn_ = -1, callerOut_ = -1;  // the caller reads callerIn_ and writes callerOut_
  int doorIn_ = -1, doorOut_ = -1;
  std::string device_;
  std::atomic<bool> stalled_{false}, stop_{false}, ended_{false};
  std::atomic<int> seenStall_{0};  // the reader's copy of stalled_, taken between two reads
  std::mutex mutex_;
  std::string received_;
  std::thread reader_;
};

// Waits up to `ms` for `events` on `fd`; true when they came.
bool waitFor(int fd, short events, int ms);
