#pragma once
// What the screen player and the choice overlay share: opening a screen file under the program
// directory and taking its bytes.
#include <cstdint>
#include <memory>

#include "common/short_text.h"
#include "platform/os_services.h"

constexpr int kEndOfScreen = 26;
constexpr int kCarriageReturn = 13;

// Opens programDirectory() + name for reading, or logs "FILENAME (" path ") WAS NOT FOUND!" and
// ends the run with status 10.
std::unique_ptr<InputFile> openScreenFile(const ShortText& name);

// The next byte; 26 at the physical end, where nothing is consumed.
inline std::uint8_t takeScreenByte(InputFile& file) {
  const int byte = file.get();
  return byte < 0 ? static_cast<std::uint8_t>(kEndOfScreen) : static_cast<std::uint8_t>(byte);
}
