/*
 * Recognises a SAUCE record at the tail of a file and picks its fields from fixed offsets.
 * readSauce() reads at most two blocks, the last 128 bytes and the five where a comment block
 * would begin, and returns an empty record when the first checks fail.
 */
#include "toolkit/sauce.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace {
constexpr std::size_t kSauceSize = 128;
constexpr int kCharacterData = 1, kBinaryText = 5;
}  // namespace

SauceRecord readSauce(const std::string& path) {
  SauceRecord sauce;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return sauce;
  std::array<unsigned char, kSauceSize> record{};
  struct stat info {};
  // The size is tested before pread(), so its offset cannot be negative.
  const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    static_cast<std::size_t>(info.st_size) >= kSauceSize &&
                    ::pread(fd, record.data(), kSauceSize, info.st_size - static_cast<off_t>(kSauceSize)) ==
                        static_cast<ssize_t>(kSauceSize);
  if (!read || std::memcmp(record.data(), "SAUCE00", 7) != 0) {
    ::close(fd);
    return sauce;
  }
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  sauce.present = true;
  sauce.start = size - kSauceSize;
  // A comment block of 64-byte lines may come before the record, "COMNT" first.
  const std::uintmax_t comments = 5 + 64 * static_cast<std::uintmax_t>(record[104]);
  std::array<char, 5> block{};
  // Two comment lines take 5 + 2 * 64 = 133 bytes; the size test keeps the subtraction from
  // wrapping below zero.
  if (record[104] > 0 && size >= kSauceSize + comments &&
      ::pread(fd, block.data(), block.size(), static_cast<off_t>(sauce.start - comments)) == 5 &&
      std::memcmp(block.data(), "COMNT", 5) == 0)
    sauce.start -= comments;
  ::close(fd);
  sauce.title.assign(reinterpret_cast<const char*>(record.data()) + 7, 35);
  // A title of nothing but blanks gives npos, and npos + 1 is 0, so all of it is erased.
  sauce.title.erase(sauce.title.find_last_not_of(std::string(" \0", 2)) + 1);
  sauce.dataType = record[94];
  sauce.fileType = record[95];
  const bool characters = sauce.dataType == kCharacterData && sauce.fileType <= 2;  // ASCII, ANSI, animation
  // Low byte first: 0x50 0x00 is 80 columns.
  if (characters) sauce.width = record[96] | record[97] << 8;
  sauce.iceColours = (characters || sauce.dataType == kBinaryText) && (record[105] & 0x01) != 0;
  return sauce;
}
