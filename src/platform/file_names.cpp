/*
 * Rebuilds a path from left to right, looking each component up in the directory resolved so far:
 * first as written, then by scanning that directory's entries.
 */
#include "platform/file_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <string_view>

namespace {

bool exists(const std::string& path) {
  struct stat info {};
  // lstat does not follow a final link, so a dangling link counts as existing and keeps its name.
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` that equals `name` ignoring case, or empty.
std::string matchIgnoringCase(const std::string& directory, const std::string& name) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return {};
  std::string best;
  while (const dirent* entry = ::readdir(dir)) {
    // readdir promises no order; keeping the smallest name makes the choice repeatable.
    if (::strcasecmp(entry->d_name, name.c_str()) == 0 && (best.empty() || entry->d_name < best)) {
      best = entry->d_name;
    }
  }
  ::closedir(dir);
  return best;
}

}  // namespace

std::string findFileName(const std::string& path) {
  if (path.empty() || exists(path)) return path;
  std::string resolved;
  std::size_t start = 0;
  if (path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string component = path.substr(start, slash - start);
    const bool last = slash == path.size();
    // Doubled or trailing slashes give empty components, which add nothing.
    if (!component.empty()) {
      const std::string directory = resolved;
      std::string candidate = directory + component;
      if (!exists(candidate)) {
        const std::string match = matchIgnoringCase(directory, component);
        // With only an empty ANSI/ present, ansi/new/x.a1 returns ANSI/new/x.a1: the resolved
        // prefix, then the text from start on.
        if (match.empty()) return directory + path.substr(start);  // nothing matches: keep the rest
        candidate = directory + match;
      }
      resolved = candidate;
      if (!last) resolved += '/';
    }
    start = slash + 1;
  }
  return resolved;
}
