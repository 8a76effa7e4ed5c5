// vorantis-preview on a door directory of 99 themes (the sample's logos and prompt files, taken
// in turn): drawing every screen through the door's interpreter, and drawing them and writing
// the PNG pictures as the command does. The sample directory (2 themes) is the baseline.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "toolkit/output_directory.h"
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
    if (themes < 2) {
      fs::remove(ansi / "logo.a2");
      fs::remove(ansi / "prompt.a2");
    }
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
    OutputDirectory out;
    std::string error;
    if (!out.open(copy.out(), error) || !writePngPictures(drawn, out))
      state.SkipWithError("a picture could not be written");
    screens = drawn.size();
  }
  state.counters["screens"] = static_cast<double>(screens);
}

// One theme whose logo is 10 MB and whose prompt file has 20 lines: the logo is played once for
// all 20 pictures (the sample directory's drawOnly/2 is the baseline).
void drawBigLogo(benchmark::State& state) {
  const DoorCopy copy(1);
  const fs::path ansi = fs::path(copy.door()) / "ansi";
  {
    std::ofstream logo(ansi / "logo.a1", std::ios::binary);
    const std::string line = "\x1b[1;34m" + std::string(70, '\xdb') + "\x1b[0m\r\n";
    for (std::size_t size = 0; size < 10u << 20; size += line.size()) logo << line;
    std::ofstream prompts(ansi / "prompt.a1", std::ios::binary);
    prompts << "20\r\n";
    for (int k = 1; k <= 20; ++k) prompts << "prompt line " << k << "\r\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(drawPreview(copy.door()).size());
}

BENCHMARK(drawOnly)->Arg(2)->Arg(99)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(drawBigLogo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(drawAndWritePictures)->Arg(2)->Arg(99)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
