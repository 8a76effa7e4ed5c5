#pragma once
// A temporary directory for one test, removed with everything in it when the test ends.
#include <filesystem>
#include <string>
#include <string_view>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The directory with a trailing '/', the way the door names its program directory.
  std::string prefix() const { return path_.string() + "/"; }
  // Writes `bytes` to the relative `name`, creating directories on the way.
  void write(const std::string& name, std::string_view bytes) const;
  // The whole file, or "<missing>" when there is none.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};
