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
  const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    static_cast<std::size_t>(info.st_size) >= kSauceSize &&
                    ::pread(fd, record.data(), kSauceSize, info.st_size - static_cast<off_t>(kSauceSize)) ==
                        static_cast<ssize_t>(kSauceSize);
  ::close(fd);
  if (!read || std::memcmp(record.data(), "SAUCE00", 7) != 0) return sauce;
  sauce.present = true;
  sauce.dataType = record[94];
  sauce.fileType = record[95];
  const bool characters = sauce.dataType == kCharacterData && sauce.fileType <= 2;  // ASCII, ANSI, animation
  if (characters) sauce.width = record[96] | record[97] << 8;
  sauce.iceColours = (characters || sauce.dataType == kBinaryText) && (record[105] & 0x01) != 0;
  return sauce;
}
