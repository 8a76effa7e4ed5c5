#pragma once
// Where vorantis-preview writes, which may be a shared temporary directory: it is made when
// missing and must not be a symbolic link, and every file is written as a new file of its own
// (created exclusively, never through a link) and then renamed over its name, so that a link, a
// FIFO or someone else's file planted under that name is replaced, never followed or written into.
#include <string>
#include <string_view>

class OutputDirectory {
 public:
  OutputDirectory() = default;
  ~OutputDirectory();
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  // Opens `path`, making it (mode 0755) when it is missing, and tries a write in it. False with
  // `error` set ("PATH: Permission denied") when it cannot be used.
  bool open(const std::string& path, std::string& error);
  // Writes `bytes` as the file `name` in it; false with `error` set.
  bool write(const std::string& name, std::string_view bytes, std::string& error) const;

 private:
  std::string path_;
  int fd_ = -1;
};

// True when `inner` is `outer` or lies inside it, each resolved as far as it exists.
bool liesInside(const std::string& inner, const std::string& outer);
