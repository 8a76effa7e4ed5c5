#include "toolkit/png_picture.h"

#include <ansilove.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {
constexpr std::uint8_t kBlinkBit = 0x80;
}  // namespace

bool writePngPicture(const ScreenDump& dump, const std::string& path, std::string& error) {
  // A still picture cannot blink, and the DOS screen shows the blink bit as blinking only: the
  // background is bits 4-6. libansilove would take a blinking cell on black for a dark grey
  // background, so the bit is left out here.
  ScreenDump cells = dump;
  for (std::size_t i = 1; i < cells.size(); i += 2) cells[i] &= static_cast<std::uint8_t>(~kBlinkBit);

  ansilove_ctx context;
  ansilove_options options;
  if (ansilove_init(&context, &options) != 0) {
    error = "cannot start libansilove";
    return false;
  }
  options.columns = 80;
  options.font = ANSILOVE_FONT_CP437;
  options.bits = 8;
  context.buffer = cells.data();  // ours: handed back before ansilove_clean, which unmaps
  context.length = cells.size();
  bool done = ansilove_binary(&context, &options) == 0 && ansilove_savefile(&context, path.c_str()) == 0;
  if (!done) error = ansilove_error(&context);
  context.buffer = static_cast<std::uint8_t*>(MAP_FAILED);
  ansilove_clean(&context);
  return done;
}

bool writePngPictures(const std::vector<PreviewScreen>& screens, const std::string& outDirectory) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  auto work = [&] {
    for (std::size_t i = next++; i < screens.size(); i = next++) {
      if (!screens[i].failure.empty()) continue;
      std::string error;
      const std::string path = outDirectory + "/" + screens[i].name + ".png";
      if (!writePngPicture(screens[i].dump, path, error)) {
        std::fprintf(stderr, "vorantis-preview: cannot write %s: %s\n", path.c_str(), error.c_str());
        ok = false;
      }
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < cores; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  return ok;
}
