#pragma once
// What the screen player and the choice overlay share: opening a screen file under the program
// directory and taking its bytes.
#include <cstdint>
#include <memory>
#include <optional>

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

// The bytes a screen passes on, in file order: the first byte always (26 at the physical end),
// then each following byte until a 26 or the physical end comes next. An overlay line also ends
// before a CR.
class ScreenBytes {
 public:
  enum class Ends { AtEndOfScreen, AtLineEnd };
  explicit ScreenBytes(InputFile& file, Ends ends = Ends::AtEndOfScreen) : file_(file), ends_(ends) {}

  // The next byte to pass on; nothing once the screen (or the overlay line) is over.
  std::optional<std::uint8_t> next() {
    if (over_) return std::nullopt;
    const std::uint8_t byte = takeScreenByte(file_);
    const int following = file_.peek();
    over_ = following < 0 || following == kEndOfScreen || (ends_ == Ends::AtLineEnd && following == kCarriageReturn);
    return byte;
  }
  // True when what follows the byte just taken ends a line of the screen (a CR) or the screen.
  bool lineEndsHere() const {
    const int following = file_.peek();
    return following < 0 || following == kEndOfScreen || following == kCarriageReturn;
  }

 private:
  InputFile& file_;
  Ends ends_;
  bool over_ = false;
};

// An overlay's line end: the two bytes after its first line, dropped whatever they are.
inline void skipOverlayLineEnd(InputFile& file) {
  file.get();
  file.get();
}
