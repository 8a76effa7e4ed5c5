#pragma once
// What the caller's terminal sends without a key being pressed. A terminal answers requests
// (the probe's ESC [6n) with replies, and some answer late, or twice: a cursor position report
// ESC [ row ; column R, a device-attributes reply ESC [ ? ... c. Nobody types these, so the
// door's key reads take them out of the input.
#include <cstdint>
#include <optional>
#include <string_view>

// True when `bytes` is one whole terminal reply.
bool isTerminalReply(std::string_view bytes);
// True when `bytes` ends with a whole cursor position report.
bool endsWithCursorReport(std::string_view bytes);

// When input is available: the first byte of the caller's next key (an ANSI key sequence is
// taken whole), after the replies in front of it; nullopt when only replies were there. The
// link hands over whole sequences (key_assembler.h), so a reply is read in one go.
std::optional<std::uint8_t> takeCallerKey(std::uint16_t port);
