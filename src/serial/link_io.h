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
// True when nothing is queued: unsent bytes of a socket (SIOCOUTQNSD, or SIOCOUTQ for a local
// socket), unread bytes of a pipe
// (FIONREAD), untransmitted bytes of a terminal (TIOCOUTQ; a pseudo-terminal reports none).
bool kernelQueueEmpty(int fd, FdKind kind);
// True when the descriptor reports an error or a hang-up without being read (the reader of an
// output pipe has gone, say).
bool descriptorBroken(int fd);
// How long the bytes a serial line still holds take at its own speed; 0 when it cannot tell.
std::uint64_t terminalDrainMicros(int fd);

// Takes a descriptor over for the run: makes it non-blocking and, when `raw` is given, sets those
// terminal settings, remembering what to give back (`restore` for the terminal settings, or what
// was found when it is null). False when a setting fails.
bool holdDescriptor(int fd, const termios* raw, const termios* restore = nullptr);
// A TCP socket sends each write at once (no Nagle delay against the caller's delayed ACKs: the
// link writes whole chunks itself) and reports POLLOUT only once every byte has been sent (a
// low-water mark of one byte), so a drain wait is woken when output has gone. What was set
// before is given back like a terminal's settings. False for any other descriptor.
bool holdTcpSocket(int fd);
// Gives back what holdDescriptor or holdTcpSocket changed.
void releaseDescriptor(int fd);
// Gives back every held descriptor: called at exit and safe to call from a signal handler.
void restoreLinkTerminals() noexcept;
