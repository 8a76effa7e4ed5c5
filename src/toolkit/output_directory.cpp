/*
 * Holds one directory open as a descriptor and creates files relative to it, so that work after
 * open goes to that same directory even if its path is renamed or replaced meanwhile. open must
 * succeed before write, which hands fd_ to openat and renameat and uses path_ for its error texts
 * alone. Each file gets its bytes under a temporary name and takes its final name by a rename
 * within the directory. liesInside stands apart from the class and compares two paths part by
 * part.
 */
#include "toolkit/output_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

std::string reason(const std::string& path) { return path + ": " + std::strerror(errno); }

// A name no one else writes under: the process and a counter, created exclusively anyway.
std::string temporaryName(const std::string& name) {
  // Atomic because writePngPictures calls write from several threads at once; for process 4711 the
  // first name for "a.png" is ".a.png.4711.0.part".
  static std::atomic<unsigned> serial{0};
  return "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".part";
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // A signal came before a byte was taken, so the same bytes are tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // write may take fewer bytes than asked for; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

OutputDirectory::~OutputDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputDirectory::open(const std::string& path, std::string& error) {
  path_ = path;
  std::error_code made;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, made);
  // EEXIST passes here whatever holds the name; the open below then refuses anything but a real
  // directory.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    error = reason(path);
    return false;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    struct stat info {};
    error = ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)
                ? path + ": is a symbolic link (give the directory it names, if it is yours)"
                : reason(path);
    return false;
  }
  // Whether it takes a file, before anything is drawn.
  const std::string probe = temporaryName("probe");
  const int fd = ::openat(fd_, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = reason(path);
    return false;
  }
  ::close(fd);
  ::unlinkat(fd_, probe.c_str(), 0);
  return true;
}

bool OutputDirectory::write(const std::string& name, std::string_view bytes, std::string& error) const {
  const std::string part = temporaryName(name);
  const int fd = ::openat(fd_, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = reason(path_ + "/" + name);
    return false;
  }
  const bool written = writeAll(fd, bytes);
  // close may change errno, so the reason a write failed is kept for the message.
  const int saved = errno;
  if (::close(fd) != 0 || !written) {
    errno = written ? errno : saved;
    error = reason(path_ + "/" + name);
    ::unlinkat(fd_, part.c_str(), 0);
    return false;
  }
  if (::renameat(fd_, part.c_str(), fd_, name.c_str()) != 0) {
    error = reason(path_ + "/" + name);
    ::unlinkat(fd_, part.c_str(), 0);
    return false;
  }
  return true;
}

bool liesInside(const std::string& inner, const std::string& outer) {
  std::error_code error;
  const std::filesystem::path in = std::filesystem::weakly_canonical(std::filesystem::absolute(inner, error), error);
  const std::filesystem::path out = std::filesystem::weakly_canonical(std::filesystem::absolute(outer, error), error);
  if (error) return false;
  auto i = in.begin();
  for (auto o = out.begin(); o != out.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing '/'
    // Whole path parts are compared, so /a/bc does not count as inside /a/b.
    if (i == in.end() || *i != *o) return false;
  }
  return true;
}
