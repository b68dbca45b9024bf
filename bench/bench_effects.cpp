// Speed of the effects: the noise fill (integer levels beside the floating-point form) and one
// unpaced pass of the blob path. Tests (benchmarks, outside CTest).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "intro/display/display.h"
#include "intro/effects/blobs.h"
#include "intro/effects/noise.h"

namespace {

constexpr size_t kImageBytes = 64'000;

// The 64,000 draws of the opener's fill into PictureBuffer, levels in 64-bit integers.
void BM_FillNoise(benchmark::State& state) {
  std::vector<uint8_t> image(kImageBytes);
  PictureBuffer = image.data();
  ResetEffectsState();
  for (auto _ : state) {
    FillNoise();
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kImageBytes));
  PictureBuffer = nullptr;
}
BENCHMARK(BM_FillNoise);

// The same fill with each level as Trunc(NextRandom * 63) in double precision, for comparison.
void BM_FillNoiseFloat(benchmark::State& state) {
  std::vector<uint8_t> image(kImageBytes);
  ResetEffectsState();
  for (auto _ : state) {
    for (size_t p = 0; p < kImageBytes; ++p) {
      image[p] = static_cast<uint8_t>(static_cast<uint8_t>(NextRandom() * 63.0) + 1);
    }
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kImageBytes));
}
BENCHMARK(BM_FillNoiseFloat);

// One pass of the path without retrace waits or key tests: 315 positions and AddSprite calls.
void BM_BlobPass(benchmark::State& state) {
  std::vector<uint8_t> image(kImageBytes);
  for (auto _ : state) {
    BlobPass(image.data(), 0.0, false);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 315);
}
BENCHMARK(BM_BlobPass);

// One 16 x 16 blob alone, to separate the drawing from the path's cosine and sine.
void BM_AddSprite(benchmark::State& state) {
  std::vector<uint8_t> image(kImageBytes);
  for (auto _ : state) {
    AddSprite(image.data(), 150, 90, 16, 16, BlobSprite);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSprite);

}  // namespace

BENCHMARK_MAIN();
