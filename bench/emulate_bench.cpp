// Throughput of the local ANSI interpreter on generated ANSI art, with libvterm (an 80x25 screen)
// fed the same bytes as the baseline.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "display/ansi_interpreter.h"
#include "display/console.h"
#include "display/console_writer.h"

namespace {

// About 4 MB of art in the style of the period: full-screen pieces that start with a clear, then
// lines of shaded blocks and text in changing colours, cursor skips for runs of blanks, the odd
// absolute placement, and CR LF line ends. Only ASCII and the block range 0xB0-0xDF, so that
// libvterm (which reads 0x80-0x9F as C1 controls) sees the same stream as printable text.
std::string generateArt(std::size_t size) {
  std::mt19937 random(1994);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  static const char kBlocks[] = "\xb0\xb1\xb2\xdb\xdc\xdf\xdd\xde\xc4\xcd\xb3\xba\xc9\xbb\xc8\xbc";
  static const char kWords[] = "the dark side of the moon bbs call now 28800 baud node sysop elite ";
  std::string art;
  art.reserve(size + 4096);
  while (art.size() < size) {
    art += below(3) == 0 ? "\x1b[0m\x1b[2J" : "\x1b[2J\x1b[1;1H";
    for (int row = 1; row <= 24; ++row) {
      int column = 1;
      while (column < 79) {
        switch (below(8)) {
          case 0:
            art += "\x1b[" + std::to_string(below(2)) + ";" + std::to_string(30 + below(8)) + "m";
            break;
          case 1:
            art += "\x1b[" + std::to_string(40 + below(8)) + "m";
            break;
          case 2: {
            const int skip = 1 + below(std::min(8, 79 - column));
            art += "\x1b[" + std::to_string(skip) + "C";
            column += skip;
            break;
          }
          case 3: {
            const int n = 1 + below(std::min(12, 79 - column));
            for (int i = 0; i < n; ++i) art += kWords[below(sizeof kWords - 1)];
            column += n;
            break;
          }
          default: {
            const int n = 1 + below(std::min(10, 79 - column));
            const char block = kBlocks[below(sizeof kBlocks - 1)];
            art.append(static_cast<std::size_t>(n), block);
            column += n;
          }
        }
        if (below(60) == 0) art += "\x1b[" + std::to_string(1 + below(24)) + ";" + std::to_string(column) + "H";
      }
      if (below(10) == 0) art += "\x1b[K";
      art += "\r\n";
    }
    art += "\x1b[0m";
  }
  return art;
}

const std::string& art() {
  static const std::string bytes = generateArt(4 << 20);
  return bytes;
}

void emulateCharThroughput(benchmark::State& state) {
  const std::string& bytes = art();
  installConsoleHost(nullptr);
  resetConsole();
  resetEmulator();
  for (auto _ : state) {
    for (char c : bytes) emulateChar(static_cast<std::uint8_t>(c));
    benchmark::DoNotOptimize(consoleScreen().cells.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(emulateCharThroughput)->Unit(benchmark::kMillisecond);

void libvtermThroughput(benchmark::State& state) {
  const std::string& bytes = art();
  VTerm* vt = vterm_new(kScreenRows, kScreenColumns);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  // Fed as a terminal reads its input, 4 KiB at a time (libvterm 0.1.4 also crashes when handed
  // megabytes in one call).
  constexpr std::size_t kChunk = 4096;
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      vterm_input_write(vt, bytes.data() + at, std::min(kChunk, bytes.size() - at));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
  vterm_free(vt);
}
BENCHMARK(libvtermThroughput)->Unit(benchmark::kMillisecond);

// The console report, and at the end the ratio of the two throughputs (the goal is 2 or more).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto found = run.counters.find("bytes_per_second");
      if (found == run.counters.end() || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      if (name.rfind("emulateChar", 0) == 0) ours = found->second.value;
      if (name.rfind("libvterm", 0) == 0) baseline = found->second.value;
    }
  }
  double ours = 0, baseline = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.ours > 0 && reporter.baseline > 0) {
    constexpr double kMiB = 1024.0 * 1024.0;
    std::printf("emulateChar %.1f MiB/s, libvterm %.1f MiB/s: %.2f times libvterm's throughput\n", reporter.ours / kMiB,
                reporter.baseline / kMiB, reporter.ours / reporter.baseline);
  }
  benchmark::Shutdown();
  return 0;
}
