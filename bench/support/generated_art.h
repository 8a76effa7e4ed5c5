// ANSI art in the style of the period, generated: full-screen pieces that start with a clear,
// lines of shaded blocks and text in changing colours, cursor skips, the odd absolute placement,
// CR LF line ends. Only ASCII and the block range 0xB0-0xDF (libvterm reads 0x80-0x9F as C1).
#pragma once

#include <cstddef>
#include <string>

namespace bench {

std::string generateArt(std::size_t size, unsigned seed = 1994);

}  // namespace bench
