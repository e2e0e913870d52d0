// Speed of the program's hot pieces: reading an answer, the points cost
// (against the same steps on x87 hardware, where long double is that
// format) and the legality check.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cfloat>
#include <memory>
#include <string>

#include "text/text_stream.h"
#include "vehicle/points_cost.h"
#include "vehicle/vehicle.h"
#include "x87_reference.h"

namespace {

using namespace vehicle_package;

// A console reading `answer` over and over from an in-memory file, and
// writing to /dev/null.
struct repeating_input {
  // Fills the file with whole copies of the answer, each ended by a blank: "5" takes 2 characters
  // a copy, so the text stops at 60000 characters and `count` is 60000 / 2 = 30000.
  explicit repeating_input(const std::string& answer) {
    std::string text;
    while (text.size() < 60000) text += answer + " ";
    input = ::memfd_create("bench", 0);
    if (::write(input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::lseek(input, 0, SEEK_SET);
    output = ::open("/dev/null", O_WRONLY);
    io = std::make_unique<text_stream::console>(input, output);
    count = text.size() / (answer.size() + 1);
  }
  ~repeating_input() {
    ::close(input);
    ::close(output);
  }
  // The console's own positions go back together with the file offset; otherwise characters it had
  // already taken in would be read before the restarted text.
  void rewind() {
    ::lseek(input, 0, SEEK_SET);
    io->next = io->end = 0;
  }
  int input, output;
  std::size_t count;
  std::unique_ptr<text_stream::console> io;
};

void BM_Get(benchmark::State& state, const char* answer) {
  repeating_input in(answer);
  std::size_t left = in.count;
  for (auto _ : state) {
    // `left` wraps when it is decremented at 0, but is set again at once, to count - 1 because the
    // `get` below takes the first answer of the new round. The rewind is kept out of the measured
    // time.
    if (left-- == 0) {
      state.PauseTiming();
      in.rewind();
      left = in.count - 1;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(text_stream::get(*in.io));
  }
}
BENCHMARK_CAPTURE(BM_Get, plain, "5");
BENCHMARK_CAPTURE(BM_Get, signed, "-2147483648");
BENCHMARK_CAPTURE(BM_Get, based, "16#7FFF_FFFF#");
BENCHMARK_CAPTURE(BM_Get, exponent, "12E2");

// The benchmarks below step through these with `i++ % 4`, so the 4 must change with the number of
// designs.
const vehicle kDesigns[] = {
    {5, 3, engine_type::HMT, mobility_type::SLOW_TRACKED, true},
    {169, 14428, engine_type::FGP, mobility_type::FAST_GEV, true},
    {330382092, 0, engine_type::CFE, mobility_type::LOW_MOBILITY_WHEELED, true},
    {-1, -10, engine_type::CFE, mobility_type::AREOSPACE, true},
};

void BM_PointsCostPortable(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(calculate_vehicle_cost(kDesigns[i++ % 4]));
}
BENCHMARK(BM_PointsCostPortable);

#ifdef VD_HAVE_X87_REFERENCE
void BM_PointsCostX87(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(x87_reference::points(kDesigns[i++ % 4]));
}
BENCHMARK(BM_PointsCostX87);
#endif

// The input "0" is there only to build the console that check_vehicle takes; what is written to
// that console goes to /dev/null.
void BM_LegalityCheck(benchmark::State& state) {
  repeating_input out("0");
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(check_vehicle(*out.io, kDesigns[i++ % 4]));
}
BENCHMARK(BM_LegalityCheck);

}  // namespace

BENCHMARK_MAIN();
