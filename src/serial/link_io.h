#pragma once
// Descriptor-level helpers shared by the link backends: what a descriptor is, non-blocking reads
// and writes that never raise SIGPIPE, the kernel's output queue, and the terminal settings
// taken over for a run and given back on every way out.
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "serial/link_channel.h"

enum class FdKind { Terminal, Pipe, Socket, Other };

FdKind kindOf(int fd);
// Without waiting. A socket is read and written with per-call flags (MSG_DONTWAIT, MSG_NOSIGNAL),
// so the open file, which the board shares, is left as it is; other descriptors must already be
// non-blocking (holdTerminal).
IoResult readSome(int fd, FdKind kind, std::uint8_t* into, std::size_t room);
IoResult writeSome(int fd, FdKind kind, const std::uint8_t* bytes, std::size_t count);
// What the kernel still holds of what was written: unsent bytes of a socket (SIOCOUTQNSD, or
// SIOCOUTQ for a local socket), unread bytes of a pipe (FIONREAD), untransmitted bytes of a
// terminal (TIOCOUTQ; a pseudo-terminal reports none). 0 when it cannot tell.
int kernelQueued(int fd, FdKind kind);
// True when the descriptor reports an error or a hang-up without being read (the reader of an
// output pipe has gone, say).
bool descriptorBroken(int fd);
// How long the bytes a serial line still holds take at its own speed; 0 when it cannot tell.
std::uint64_t terminalDrainMicros(int fd);

// Takes a descriptor over for the run: makes it non-blocking and, when `raw` is given, sets those
// terminal settings, remembering what to give back (`restore` for the terminal settings, or what
// was found when it is null). False when a setting fails.
bool holdDescriptor(int fd, const termios* raw, const termios* restore = nullptr);
// What a drain lets a TCP socket with segments of `segment` bytes (its MSS) still hold unsent:
// fewer than four segments, and at most 8 KiB (twice the link's own buffer; loopback's segments
// are 64 KiB). On a line that keeps up nothing waits, so every line goes out at once; on a slow
// line whole segments still wait ahead of the line just written, which joins the rest, so small
// lines share segments instead of each taking one (and its headers) of the line. With fewer
// segments waiting, the kernel more often finds the rest short enough to send as a short segment.
int tcpUnsentAllowed(int segment);
// A TCP socket sends each write at once (TCP_NODELAY; see holdTcpSmallWrites), and its drain
// mark is tcpUnsentAllowed (setTcpDrainMark). What was set before is given back like a
// terminal's settings. Returns the segment size (the MSS), or 0 for any other descriptor.
int holdTcpSocket(int fd);
// While `hold`, a held TCP socket sends full segments only (TCP_CORK): a short write waits for
// the writes after it to fill its segment (for 200 ms at most, the kernel's bound); turning it
// off sends what waits at once. False when it cannot.
bool holdTcpSmallWrites(int fd, bool hold);
// A held TCP socket reports POLLOUT once fewer than `unsentBelow` bytes are still unsent (the
// kernel signals at half its low-water mark, which is therefore set to twice that), so a drain
// wait is woken when kernelQueued(fd, Socket) falls below `unsentBelow`. False when it cannot.
bool setTcpDrainMark(int fd, int unsentBelow);
// Gives back what holdDescriptor or holdTcpSocket changed.
void releaseDescriptor(int fd);
// Gives back every held descriptor: called at exit and safe to call from a signal handler.
void restoreLinkTerminals() noexcept;
