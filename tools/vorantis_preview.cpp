// vorantis-preview [DIR] --out OUTDIR | --text: draws every screen a caller can be shown through
// the door's own interpreter, and what xterm-style callers see of it, and writes each as a PNG
// picture, with index.html, a contact sheet that shows each picture beside vorantis-check's
// findings for its files; --text prints the screens to the terminal instead.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/exit_code.h"
#include "platform/os_services.h"
#include "toolkit/caller_line.h"
#include "toolkit/contact_sheet.h"
#include "toolkit/door_check.h"
#include "toolkit/door_sandbox.h"
#include "toolkit/finding.h"
#include "toolkit/output_directory.h"
#include "toolkit/png_picture.h"
#include "toolkit/preview.h"
#include "toolkit/text_screen.h"

namespace {

// The compiler joins these literals into one string, so each row needs its own \n. It is printed
// with fputs rather than as a format, so a percent sign in it would need no doubling. The exit
// statuses it promises are the values returned by usage(), preview() and main(), and have to
// change with them.
const char* const kHelp =
    "usage: vorantis-preview [DIR] --out OUTDIR\n"
    "       vorantis-preview [DIR] --text\n"
    "\n"
    "Draws every screen a caller can be shown from the door directory DIR (default: the\n"
    "directory of this program when the door lies beside it, else the current directory)\n"
    "through the door's own interpreter, from a blank 80x25 screen,\n"
    "and writes each into OUTDIR as a PNG picture of a DOS screen (IBM VGA 8x16 font, the\n"
    "16-colour palette):\n"
    "\n"
    "  theme-N-prompt-K.png   theme N's logo, then its prompt line K on row 23 as a caller sees it\n"
    "                         once the lines have gone round (over what the line before it left)\n"
    "  choice-logon.png       on what theme 1's rotation left, the notice, then pos1.ans at the\n"
    "                         configured place\n"
    "  choice-logoff.png      pos2.ans drawn over it, as after the caller's first toggle\n"
    "  goodbye.png            the goodbye screen played on choice-logoff\n"
    "  noansi.png             the plain notice as a caller without ANSI reads it\n"
    "  NAME-xterm.png         where it differs from NAME.png: the same moment on an xterm-style\n"
    "                         caller's screen (PuTTY, xterm, xterm.js, most modern terminals:\n"
    "                         libvterm, fed what the door sends such a caller on COM1)\n"
    "  NAME-24rows.png        where it differs from the 25-row one: such a caller's 24-row screen\n"
    "  index.html             a contact sheet: each picture, the callers' beside it, with its files\n"
    "                         and vorantis-check's findings for them\n"
    "\n"
    "  --out OUTDIR   where the pictures go: made when missing; not a symbolic link, nor inside\n"
    "                 DIR; each file is written anew and renamed into place, never through a link\n"
    "  --text         print the screens to this terminal instead (UTF-8 glyphs and colours), each\n"
    "                 caller's screen after the door's where it differs\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "Exit status: 0 when every screen was drawn and written, 1 when one could not be (the door\n"
    "would end there; vorantis-check says why), 2 for a usage error.\n";

// Returns the status as well as printing, so that a caller can refuse its arguments with a single
// return statement.
int usage(const std::string& problem) {
  std::fprintf(stderr, "vorantis-preview: %s\nusage: vorantis-preview [DIR] --out OUTDIR | --text (--help says more)\n",
               problem.c_str());
  return 2;
}

// Draws the screens and writes them out; the exit status.
int preview(const std::string& directory, const std::string& outPath, bool text) {
  // Where the pictures go is settled before anything is drawn.
  OutputDirectory out;
  // With --text nothing is opened, and out stays unused.
  if (!text) {
    // Checked before open(), so that a refused path is turned down before anything is done to it.
    // This counts as a usage error, status 2, while a directory that cannot be opened gives 1.
    if (liesInside(outPath, directory))
      return usage(escapedText(outPath) + " lies inside the door directory: give one outside it");
    std::string error;
    if (!out.open(outPath, error)) {
      std::fprintf(stderr, "vorantis-preview: cannot write in %s\n", escapedText(error).c_str());
      return 1;
    }
  }
  const std::vector<PreviewScreen> screens = drawPreview(directory);
  bool ok = true;
  // All failures are reported before any screen is printed or written. One failed screen does not
  // stop the rest: it only clears ok, which turns the final status into 1. The messages go to
  // stderr, so redirected --text output holds screens alone.
  for (const PreviewScreen& screen : screens) {
    if (!screen.failure.empty()) {
      std::fprintf(stderr, "vorantis-preview: %s: %s\n", screen.name.c_str(), escapedText(screen.failure).c_str());
      ok = false;
    }
  }
  if (text) {
    for (const PreviewScreen& screen : screens) {
      if (!screen.failure.empty()) continue;
      std::string files;
      // The separator is empty only before the first name: two files a and b give "a, b".
      for (const std::string& file : screen.files) files += (files.empty() ? "" : ", ") + escapedText(file);
      // The format has no newline after the screen, so the next heading starts on a fresh line
      // only if screenAsText ends its last row itself.
      std::printf("== %s: %s (%s)\n%s", screen.name.c_str(), screen.caption.c_str(), files.c_str(),
                  screenAsText(screen.dump).c_str());
      for (const ScreenKind kind : differingCallers(screen)) {
        // Any kind other than Xterm is printed from xterm24, so a further ScreenKind would need
        // its own case here.
        std::printf("== %s: %s, %s\n%s", pictureName(screen, kind).c_str(), screen.caption.c_str(),
                    kindCaption(kind).c_str(),
                    screenAsText(kind == ScreenKind::Xterm ? screen.xterm : screen.xterm24).c_str());
      }
    }
    return ok ? 0 : 1;
  }
  // A failure here does not return: the contact sheet is still written, and the status becomes 1.
  if (!writePngPictures(screens, out)) ok = false;
  std::string error;
  // Written after the pictures it shows. The door is checked here, so the findings are gathered
  // only when a sheet is made, not for --text.
  if (!out.write("index.html", contactSheet(screens, checkDoor(directory), callerLineKind(directory)), error)) {
    std::fprintf(stderr, "vorantis-preview: cannot write %s\n", escapedText(error).c_str());
    return 1;
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory, out;
  bool text = false;
  // Arguments are taken from left to right, so --help or --version ends the run at once, even if a
  // later argument is wrong, but an error before it is reported first.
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
      // Steps on to the value, which is taken as it stands even if it begins with a dash. When
      // --out is repeated, the last one counts.
      if (++i == argc) return usage("--out needs a directory");
      out = argv[i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      // The length test above lets a lone "-" through as a directory name.
      return usage("unknown option " + escapedText(arg));
    } else if (!directory.empty()) {
      return usage("one door directory at most");
    } else {
      directory = arg;
    }
  }
  // True when both or neither are given. With --text alone it compares true with false and goes
  // on; with no option it compares false with false and stops. An empty OUTDIR counts as none.
  if (text == !out.empty()) return usage("give either --out OUTDIR or --text");
  if (directory.empty()) directory = defaultDoorDirectory();
  std::error_code error;
  // The default directory is tested too. The error_code overload reports a failed lookup as false
  // instead of throwing, which matters because this line stands outside the try block.
  if (!std::filesystem::is_directory(directory, error)) return usage(escapedText(directory) + ": not a directory");

  try {
    return preview(directory, out, text);
  } catch (const RunEnded& ended) {
    // The number shown is the door's own exit status; this program still ends with 1, as it does
    // after any exception caught here.
    std::fprintf(stderr, "vorantis-preview: %s (the door ends with status %d)\n",
                 escapedText(ended.consoleLine).c_str(), static_cast<int>(ended.code));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vorantis-preview: %s\n", failure.what());
  }
  return 1;
}
