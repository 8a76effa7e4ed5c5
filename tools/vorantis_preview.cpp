// vorantis-preview [DIR] --out OUTDIR | --text: draws every screen a caller can be shown through
// the door's own interpreter and writes each as a PNG picture of a DOS screen, with index.html, a
// contact sheet that shows each picture beside vorantis-check's findings for its files; --text
// prints the screens to the terminal instead.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/exit_code.h"
#include "platform/os_services.h"
#include "toolkit/contact_sheet.h"
#include "toolkit/door_check.h"
#include "toolkit/png_picture.h"
#include "toolkit/preview.h"
#include "toolkit/text_screen.h"

namespace {

const char* const kHelp =
    "usage: vorantis-preview [DIR] --out OUTDIR\n"
    "       vorantis-preview [DIR] --text\n"
    "\n"
    "Draws every screen a caller can be shown from the door directory DIR (default: the\n"
    "directory of this program) through the door's own interpreter, from a blank 80x25 screen,\n"
    "and writes each into OUTDIR as a PNG picture of a DOS screen (IBM VGA 8x16 font, the\n"
    "16-colour palette):\n"
    "\n"
    "  theme-N-prompt-K.png   theme N's logo, then its prompt line K on row 23\n"
    "  choice-logon.png       on theme-1-prompt-1, the notice, then pos1.ans at the configured place\n"
    "  choice-logoff.png      the same with pos2.ans\n"
    "  goodbye.png            the goodbye screen played on choice-logoff\n"
    "  noansi.png             the plain notice as a caller without ANSI reads it\n"
    "  index.html             a contact sheet: each picture with its files and vorantis-check's\n"
    "                         findings for them\n"
    "\n"
    "  --out OUTDIR   where the pictures go (made when missing)\n"
    "  --text         print the screens to this terminal instead (UTF-8 glyphs and colours)\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "Exit status: 0 when every screen was drawn and written, 1 when one could not be (the door\n"
    "would end there; vorantis-check says why), 2 for a usage error.\n";

int usage(const std::string& problem) {
  std::fprintf(stderr, "vorantis-preview: %s\nusage: vorantis-preview [DIR] --out OUTDIR | --text (--help says more)\n",
               problem.c_str());
  return 2;
}

// Draws the screens and writes them out; the exit status.
int preview(const std::string& directory, const std::string& out, bool text) {
  std::error_code error;
  const std::vector<PreviewScreen> screens = drawPreview(directory);
  bool ok = true;
  for (const PreviewScreen& screen : screens) {
    if (!screen.failure.empty()) {
      std::fprintf(stderr, "vorantis-preview: %s: %s\n", screen.name.c_str(), screen.failure.c_str());
      ok = false;
    }
  }
  if (text) {
    for (const PreviewScreen& screen : screens) {
      if (!screen.failure.empty()) continue;
      std::string files;
      for (const std::string& file : screen.files) files += (files.empty() ? "" : ", ") + file;
      std::printf("== %s: %s (%s)\n%s", screen.name.c_str(), screen.caption.c_str(), files.c_str(),
                  screenAsText(screen.dump).c_str());
    }
    return ok ? 0 : 1;
  }

  std::filesystem::create_directories(out, error);
  if (!std::filesystem::is_directory(out)) {
    std::fprintf(stderr, "vorantis-preview: cannot make %s: %s\n", out.c_str(), error.message().c_str());
    return 1;
  }
  if (!writePngPictures(screens, out)) ok = false;
  const std::string sheet = contactSheet(screens, checkDoor(directory));
  std::ofstream index(out + "/index.html", std::ios::binary);
  if (!(index << sheet) || !index.flush()) {
    std::fprintf(stderr, "vorantis-preview: cannot write %s/index.html\n", out.c_str());
    return 1;
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory, out;
  bool text = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("vorantis-preview 1.20");
      return 0;
    } else if (arg == "--text") {
      text = true;
    } else if (arg == "--out") {
      if (++i == argc) return usage("--out needs a directory");
      out = argv[i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage("unknown option " + std::string(arg));
    } else if (!directory.empty()) {
      return usage("one door directory at most");
    } else {
      directory = arg;
    }
  }
  if (text == !out.empty()) return usage("give either --out OUTDIR or --text");
  if (directory.empty()) {
    const std::string program = hostOsServices().programPath();
    directory = program.substr(0, program.rfind('/') + 1);
  }
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) return usage(directory + ": not a directory");

  try {
    return preview(directory, out, text);
  } catch (const RunEnded& ended) {
    std::fprintf(stderr, "vorantis-preview: %s (the door ends with status %d)\n", ended.consoleLine.c_str(),
                 static_cast<int>(ended.code));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vorantis-preview: %s\n", failure.what());
  }
  return 1;
}
