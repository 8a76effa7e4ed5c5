// Names that differ only by letter case: the door finds files whatever their case, so of two such
// names it reads one and the sysop may be editing the other.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "toolkit/check_context.h"

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// `folder` is relative to the door directory: "" or "ansi/" as found on disk.
void checkFolder(CheckContext& context, const std::string& folder) {
  std::error_code error;
  std::map<std::string, std::vector<std::string>> byName;
  for (const auto& entry : std::filesystem::directory_iterator(context.door.directory() + folder, error)) {
    const std::string name = entry.path().filename().string();
    byName[lowerCase(name)].push_back(name);
  }
  for (auto& [lower, names] : byName) {
    if (names.size() < 2) continue;
    std::sort(names.begin(), names.end());
    // The door names every file in lower case; the name it opens is the one found for that.
    const std::string taken = context.door.nameOnDisk(folder + lower);
    for (const std::string& name : names) {
      if (folder + name == taken) continue;
      context.findings.push_back({folder + name, 0, Severity::Warning,
                                  "differs from " + taken + " only by letter case: the door reads " + taken});
    }
  }
}

}  // namespace

void checkNames(CheckContext& context) {
  checkFolder(context, "");
  const std::string ansi = context.door.nameOnDisk("ansi");
  if (std::filesystem::is_directory(context.door.directory() + ansi)) checkFolder(context, ansi + "/");
}
