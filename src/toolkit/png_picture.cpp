#include "toolkit/png_picture.h"

#include <ansilove.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "toolkit/output_directory.h"

namespace {
constexpr std::uint8_t kBlinkBit = 0x80;
}  // namespace

namespace {

// `cells` (character, attribute; 80 a row) as PNG bytes. With `brightBackgrounds` the attribute's
// bit 7 is the background's fourth bit, as libansilove's iCE colours take it.
bool cellsPicture(std::uint8_t* cells, std::size_t size, bool brightBackgrounds, std::string& png, std::string& error) {
  ansilove_ctx context;
  ansilove_options options;
  if (ansilove_init(&context, &options) != 0) {
    error = "cannot start libansilove";
    return false;
  }
  options.columns = 80;
  options.font = ANSILOVE_FONT_CP437;
  options.bits = 8;
  options.icecolors = brightBackgrounds;
  context.buffer = cells;  // ours: handed back before ansilove_clean, which unmaps
  context.length = size;
  const bool done = ansilove_binary(&context, &options) == 0 && context.png.buffer != nullptr;
  if (done) {
    png.assign(reinterpret_cast<const char*>(context.png.buffer), static_cast<std::size_t>(context.png.length));
  } else {
    error = ansilove_error(&context);
  }
  context.buffer = static_cast<std::uint8_t*>(MAP_FAILED);
  ansilove_clean(&context);
  return done;
}

}  // namespace

bool pngPicture(const ScreenDump& dump, std::string& png, std::string& error) {
  // A still picture cannot blink, and the DOS screen shows the blink bit as blinking only: the
  // background is bits 4-6. libansilove would take a blinking cell on black for a dark grey
  // background, so the bit is left out here.
  ScreenDump cells = dump;
  for (std::size_t i = 1; i < cells.size(); i += 2) cells[i] &= static_cast<std::uint8_t>(~kBlinkBit);
  return cellsPicture(cells.data(), cells.size(), false, png, error);
}

bool pngPicture(const CallerScreen& screen, std::string& png, std::string& error) {
  CallerScreen cells = screen;
  return cellsPicture(cells.cells.data(), cells.size(), true, png, error);
}

bool writePngPicture(const ScreenDump& dump, const std::string& path, std::string& error) {
  std::string png;
  if (!pngPicture(dump, png, error)) return false;
  std::ofstream file(path, std::ios::binary);
  if (!(file << png) || !file.flush()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool writePngPictures(const std::vector<PreviewScreen>& screens, const OutputDirectory& out) {
  struct Job {
    const PreviewScreen* screen;
    ScreenKind kind;
  };
  std::vector<Job> jobs;
  for (const PreviewScreen& screen : screens) {
    if (!screen.failure.empty()) continue;
    jobs.push_back({&screen, ScreenKind::Door});
    for (const ScreenKind kind : differingCallers(screen)) jobs.push_back({&screen, kind});
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      const PreviewScreen& screen = *jobs[i].screen;
      const std::string name = pictureName(screen, jobs[i].kind) + ".png";
      std::string error, png;
      const bool drawn = jobs[i].kind == ScreenKind::Door    ? pngPicture(screen.dump, png, error)
                         : jobs[i].kind == ScreenKind::Xterm ? pngPicture(screen.xterm, png, error)
                                                             : pngPicture(screen.xterm24, png, error);
      if (!drawn || !out.write(name, png, error)) {
        std::fprintf(stderr, "vorantis-preview: cannot write %s: %s\n", name.c_str(), error.c_str());
        ok = false;
      }
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < cores && i < jobs.size(); ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  return ok;
}
