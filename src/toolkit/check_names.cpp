// Names that differ only by letter case: the door finds files whatever their case, so of two such
// names it reads one and the sysop may be editing the other. Only names the door opens count.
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

// A name (in lower case) that the door opens in the folder ("" or "ansi/").
bool doorOpens(const std::string& folder, const std::string& name) {
  if (folder.empty()) {
    return name == "vorantis.cfg" || name == "vorantis.log" || name == "fossil.cfg" || name == "ansi";
  }
  for (const char* fixed : {"vorantis.ans", "pos1.ans", "pos2.ans", "goodbye.ans", "noansi.asc"})
    if (name == fixed) return true;
  return themeFileName(name).number > 0;
}

// `folder` is relative to the door directory: "" or "ansi/" as found on disk.
void checkFolder(CheckContext& context, const std::string& folder) {
  std::map<std::string, std::vector<std::string>> byName;
  for (const std::string& name : folderNames(context.door.directory() + folder)) {
    const std::string lower = lowerCase(name);
    if (doorOpens(folder.empty() ? "" : "ansi/", lower)) byName[lower].push_back(name);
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

std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator entry(folder, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
    names.push_back(entry->path().filename().string());
  return names;
}

void checkNames(CheckContext& context) {
  std::error_code error;
  std::filesystem::directory_iterator top(context.door.directory(), error);
  if (error) {
    context.findings.push_back({".", 0, Severity::Warning,
                                "the door directory cannot be listed (" + error.message() +
                                    "): only the files the door opens by name are checked"});
  }
  checkFolder(context, "");
  const std::string ansi = context.door.nameOnDisk("ansi");
  if (std::filesystem::is_directory(context.door.directory() + ansi, error)) {
    std::filesystem::directory_iterator inside(context.door.directory() + ansi, error);
    if (error) {
      context.findings.push_back({ansi, 0, Severity::Warning,
                                  "cannot be listed (" + error.message() +
                                      "): the themes are checked by name only, and stray names not at all"});
    }
    checkFolder(context, ansi + "/");
  }
}
