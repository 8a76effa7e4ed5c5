#include "run/program_directory.h"

#include <random>

#include "common/exit_code.h"
#include "platform/os_services.h"

namespace {
constexpr int kMostThemes = 99;  // the theme number has at most two digits

// Opens and closes the file; false when it cannot be opened.
bool canOpen(const std::string& path) {
  auto file = os().openForReading(path);
  if (!file) return false;
  file->close();
  return true;
}
}  // namespace

std::string programDirectory() {
  const std::string path = os().programPath();
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int countThemes() {
  const std::string directory = programDirectory();
  int count = 0;
  while (count < kMostThemes) {
    const std::string number = std::to_string(count + 1);
    // The prompt file is not tried when the logo is missing.
    if (!canOpen(directory + "ansi/logo.a" + number)) break;
    if (!canOpen(directory + "ansi/prompt.a" + number)) break;
    ++count;
  }
  return count;
}

ShortText chooseTheme() {
  const int count = countThemes();
  if (count == 0) endRun(ExitCode::NoTheme, "NO CONFIG FOUND!");

  std::mt19937_64 engine(os().randomSeed());
  std::uniform_int_distribution<int> pick(1, count);
  return ShortText(std::to_string(pick(engine)));
}

ShortText commandLineText(const std::vector<std::string>& arguments) {
  ShortText text;
  for (const std::string& argument : arguments) {
    text += ShortText(argument);
    text += " ";
  }
  return text;
}
