#pragma once
// The local ANSI interpreter: every byte shown to the caller is also fed here, in the same order,
// so the operator's screen mirrors the caller's. It keeps all its state in EmulatorState
// (console_writer.h) and never answers anything.
#include <cstdint>

#include "common/short_text.h"

// One byte of a screen file, a choice file or a prompt line. A sequence left open is continued by
// the next bytes fed in, whatever file they come from.
void emulateChar(std::uint8_t ch);

// Each byte through the console writer, in order: how a rejected sequence is shown.
void writeConsoleText(const ShortText& text);

// The next parameter (0-99) taken off the front of the pending sequence, or -1 for none. A
// parameter of 3 digits or more shows the sequence and the final character being run as text,
// empties it and gives -1. Only the commands call it.
std::int16_t readParameter();
