// vorantis-preview on a door directory of 99 themes (the sample's logos and prompt files, taken
// in turn): drawing every screen through the door's interpreter, and drawing them and writing
// the PNG pictures as the command does. The sample directory (2 themes) is the baseline.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "toolkit/png_picture.h"
#include "toolkit/preview.h"

namespace {

namespace fs = std::filesystem;

// A temporary door directory, removed at exit.
class DoorCopy {
 public:
  explicit DoorCopy(int themes) {
    std::string pattern = (fs::temp_directory_path() / "vorantis-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    const fs::path sample = fs::path(VORANTIS_BENCH_SOURCE_DIR) / "door";
    fs::copy(sample, root_ / "door", fs::copy_options::recursive);
    const fs::path ansi = root_ / "door" / "ansi";
    for (int n = 3; n <= themes; ++n) {
      const std::string from = std::to_string(1 + n % 2);
      fs::copy_file(ansi / ("logo.a" + from), ansi / ("logo.a" + std::to_string(n)));
      fs::copy_file(ansi / ("prompt.a" + from), ansi / ("prompt.a" + std::to_string(n)));
    }
    fs::create_directories(root_ / "out");
  }
  ~DoorCopy() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string door() const { return (root_ / "door").string(); }
  std::string out() const { return (root_ / "out").string(); }

 private:
  fs::path root_;
};

void drawOnly(benchmark::State& state) {
  const DoorCopy copy(static_cast<int>(state.range(0)));
  std::size_t screens = 0;
  for (auto _ : state) screens = drawPreview(copy.door()).size();
  state.counters["screens"] = static_cast<double>(screens);
}

void drawAndWritePictures(benchmark::State& state) {
  const DoorCopy copy(static_cast<int>(state.range(0)));
  std::size_t screens = 0;
  for (auto _ : state) {
    const auto drawn = drawPreview(copy.door());
    if (!writePngPictures(drawn, copy.out())) state.SkipWithError("a picture could not be written");
    screens = drawn.size();
  }
  state.counters["screens"] = static_cast<double>(screens);
}

BENCHMARK(drawOnly)->Arg(2)->Arg(99)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(drawAndWritePictures)->Arg(2)->Arg(99)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
