// Benchmarks of the area scaler: one mode 13h frame of random indices under random colours into
// the capture's sizes, the fast path beside its plain form. Tool.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "hosts/common/area_scaler.h"

namespace {

// Arguments: frame width, frame height, plain (1) or fast (0).
void BM_ScaleFrame(benchmark::State& state) {
  const auto width = static_cast<int>(state.range(0));
  const auto height = static_cast<int>(state.range(1));
  const bool plain = state.range(2) != 0;
  const bool native = width == 320 && height == 200;
  hosts::AreaScaler scaler(320, 200, width, height, native ? 5 : 1, native ? 6 : 1);
  std::mt19937 random(3);
  std::vector<uint8_t> screen(320 * 200);
  for (uint8_t& index : screen) index = static_cast<uint8_t>(random());
  std::vector<uint32_t> lut(256);
  for (uint32_t& colour : lut) colour = static_cast<uint32_t>(random());
  std::vector<uint32_t> frame(static_cast<size_t>(width) * static_cast<size_t>(height));
  auto* out = reinterpret_cast<uint8_t*>(frame.data());
  for (auto _ : state) {
    if (plain) {
      scaler.ScalePlain(screen.data(), 320, lut.data(), out, ptrdiff_t{width} * 4);
    } else {
      scaler.Scale(screen.data(), 320, lut.data(), out, ptrdiff_t{width} * 4);
    }
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(plain ? "plain" : "fast");
}
BENCHMARK(BM_ScaleFrame)
    ->ArgNames({"width", "height", "plain"})
    ->ArgsProduct({{320}, {200}, {0, 1}})
    ->Args({1280, 960, 0})
    ->Args({1280, 960, 1})
    ->Args({1440, 1080, 0})
    ->Args({1440, 1080, 1})
    ->Args({1600, 1200, 0})
    ->Args({1600, 1200, 1})
    ->Args({2880, 2160, 0})
    ->Args({2880, 2160, 1});

}  // namespace

BENCHMARK_MAIN();
