// ansi-render [--bin|--text] FILE...
// Feeds the files, in order, through the door's local ANSI interpreter from its reset state on a
// headless 80x25 console and writes the final screen to standard output: --bin as 4,000 bytes
// (character, attribute, cell by cell, row by row from the top left), --text (the default) as 25
// lines of UTF-8. Every byte of every file is fed; a sequence left open at the end of one file is
// continued by the next.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "display/ansi_interpreter.h"
#include "display/console.h"
#include "display/console_writer.h"
#include "display/cp437.h"
#include "platform/os_services.h"

namespace {

// The host's services, except that waits return at once: a BEL in the art costs nothing.
class NoWaitOs final : public OsServicesWrapper {
 public:
  NoWaitOs() : OsServicesWrapper(hostOsServices()) {}
  void sleepMicros(std::uint64_t) override {}
  void idleWait(std::uint64_t) override {}
  void watchDescriptor(int, short, DescriptorWatcher*) override {}
  void unwatchDescriptor(int) override {}
};

int usage() {
  std::fputs("usage: ansi-render [--bin|--text] FILE...\n", stderr);
  return 2;
}

// Feeds every byte of the file to the interpreter, or gives false with a one-line message on
// standard error. The screen is written only after the last file, so a failure shows none.
bool feedFile(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    std::fprintf(stderr, "ansi-render: cannot open %s: %s\n", path, std::strerror(errno));
    return false;
  }
  static char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    for (std::size_t i = 0; i < got; ++i) emulateChar(static_cast<std::uint8_t>(buffer[i]));
  }
  const bool failed = std::ferror(file) != 0;
  const int readErrno = errno;
  std::fclose(file);
  if (failed) {
    std::fprintf(stderr, "ansi-render: cannot read %s: %s\n", path, std::strerror(readErrno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool binary = false;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string_view arg = argv[first];
    if (arg == "--bin") {
      binary = true;
    } else if (arg == "--text") {
      binary = false;
    } else if (arg == "--") {
      ++first;
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage();
    } else {
      break;
    }
  }
  if (first >= argc) return usage();

  NoWaitOs noWait;
  installOsServices(&noWait);
  installConsoleHost(nullptr);
  resetConsole();
  resetEmulator();
  for (int i = first; i < argc; ++i) {
    if (!feedFile(argv[i])) {
      installOsServices(nullptr);
      return 1;
    }
  }

  const ConsoleScreen& screen = consoleScreen();
  std::string out;
  if (binary) {
    out.reserve(screen.cells.size() * 2);
    for (const Cell& cell : screen.cells) {
      out.push_back(static_cast<char>(cell.ch));
      out.push_back(static_cast<char>(cell.attribute));
    }
  } else {
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column)
        appendUtf8(out, cp437ToUnicode(screen.at(column, row).ch));
      out.push_back('\n');
    }
  }
  installOsServices(nullptr);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "ansi-render: cannot write the screen: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
