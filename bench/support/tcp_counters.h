// What the kernel counts for one TCP connection, read on either descriptor of its socket.
#pragma once

namespace bench {

long dataSegmentsOut(int fd);  // segments that carried data (tcpi_data_segs_out), or -1
long maxSegmentSize(int fd);   // the sender's MSS (tcpi_snd_mss), or -1

}  // namespace bench
