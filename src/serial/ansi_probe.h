#pragma once
// The probe for the caller's ANSI support and the door's timed wait of whole seconds.
#include <cstdint>

// Sends ESC [6n (unless output is still pending), waits a second and judges by the first byte
// that came back: ESC, a digit, "H" or "[" mean ANSI.
bool probeAnsi(std::uint16_t port);
// Waits n seconds the way the BIOS wait did: 983,040 us for 1, 1,966,080 us for 2, none for 0.
void waitSeconds(std::uint16_t seconds);
