// Benchmarks of the area scaler and of the monitor's look: one mode 13h frame of random indices
// under random colours into the capture's sizes, each fast path beside its plain form. Tool.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "hosts/common/area_scaler.h"
#include "hosts/common/monitor_look.h"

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

// The monitor's look on one thread, glow included. Arguments: frame width, frame height, plain (1)
// or fast (0).
void BM_MonitorLookFrame(benchmark::State& state) {
  const auto width = static_cast<int>(state.range(0));
  const auto height = static_cast<int>(state.range(1));
  const bool plain = state.range(2) != 0;
  const hosts::CrtTables tables(hosts::MonitorModel{}, 320, 200, width, height, 1, 1,
                                hosts::CrtTables::Channels{2, 1, 0, 0}, true);
  hosts::CrtRenderer renderer(tables);
  std::mt19937 random(3);
  std::vector<uint8_t> screen(320 * 200);
  for (uint8_t& index : screen) index = static_cast<uint8_t>(random());
  std::vector<uint32_t> lut(256);
  for (uint32_t& colour : lut) colour = static_cast<uint32_t>(random()) & 0x00FFFFFFu;
  std::vector<uint32_t> frame(static_cast<size_t>(width) * static_cast<size_t>(height));
  auto* out = reinterpret_cast<uint8_t*>(frame.data());
  hosts::CrtGlow glow;
  for (auto _ : state) {
    renderer.ComputeGlow(screen.data(), 320, lut.data(), glow);
    if (plain) {
      renderer.RenderRowsPlain(screen.data(), 320, lut.data(), glow, out, ptrdiff_t{width} * 4, 0,
                               height);
    } else {
      renderer.RenderRows(screen.data(), 320, lut.data(), glow, out, ptrdiff_t{width} * 4, 0,
                          height);
    }
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(plain ? "plain" : "fast");
}
BENCHMARK(BM_MonitorLookFrame)
    ->ArgNames({"width", "height", "plain"})
    ->ArgsProduct({{1440}, {1080}, {0, 1}})
    ->Args({1920, 1440, 0})
    ->Args({1920, 1440, 1})
    ->Args({2880, 2160, 0})
    ->Args({2880, 2160, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
