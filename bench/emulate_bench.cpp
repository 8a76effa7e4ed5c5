// Throughput of the local ANSI interpreter on generated ANSI art, with libvterm (an 80x25 screen)
// fed the same bytes as the baseline.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "display/ansi_interpreter.h"
#include "display/console.h"
#include "display/console_writer.h"
#include "support/generated_art.h"

#ifndef VORANTIS_BENCH_BUILD
#define VORANTIS_BENCH_BUILD "this build"
#endif

namespace {

const std::string& art() {
  static const std::string bytes = bench::generateArt(4 << 20);  // about 4 MB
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

// The console report, and at the end the ratio of the two throughputs (the goal is 3 or more with
// link-time optimisation).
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
    std::printf("emulateChar %.1f MiB/s, libvterm %.1f MiB/s: %.2f times libvterm's throughput (%s)\n",
                reporter.ours / kMiB, reporter.baseline / kMiB, reporter.ours / reporter.baseline,
                VORANTIS_BENCH_BUILD);
  }
  benchmark::Shutdown();
  return 0;
}
