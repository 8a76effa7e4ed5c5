/*
 * Reads a socket's TCP_INFO through one helper; each query picks one field and turns a failed
 * getsockopt into -1.
 */
#include "tcp_counters.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace bench {

namespace {

bool infoOf(int fd, tcp_info& info) {
  socklen_t length = sizeof info;
  return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0;
}

}  // namespace

long dataSegmentsOut(int fd) {
  // Zeroed first, so a field the kernel does not fill reads as 0.
  tcp_info info{};
  return infoOf(fd, info) ? static_cast<long>(info.tcpi_data_segs_out) : -1;
}

long maxSegmentSize(int fd) {
  tcp_info info{};
  return infoOf(fd, info) ? static_cast<long>(info.tcpi_snd_mss) : -1;
}

}  // namespace bench
