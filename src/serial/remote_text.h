#pragma once
// Texts to the caller: sendText hands a text to the driver (and shows locally whatever the caller
// sent meanwhile, consuming it); sendLine adds CR LF, cut at 255 bytes like every ShortText.
// Neither waits for transmission.
#include <cstdint>

#include "common/short_text.h"

void sendText(std::uint16_t port, const ShortText& text);
void sendLine(std::uint16_t port, const ShortText& text);
