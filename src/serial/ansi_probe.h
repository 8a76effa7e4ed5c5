#pragma once
// The probe for the caller's ANSI support and the door's timed wait of whole seconds.
#include <cstdint>

// Sends ESC [6n (unless output is still pending), waits a second and judges by what came back:
// ANSI when its first byte is ESC, a digit, "H" or "[", or when a cursor position report comes
// anywhere in it (after a key the caller pressed meanwhile, say).
bool probeAnsi(std::uint16_t port);
// Waits n seconds the way the BIOS wait did: 983,040 us for 1, 1,966,080 us for 2, none for 0.
void waitSeconds(std::uint16_t seconds);
