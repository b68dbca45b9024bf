// Benchmarks of the torus: start-up, one composed frame over all 260 angle sets (no copy to the
// screen, no retrace wait), its stages, and the triangle filler on the torus' own triangles. The
// frame, its stages and the filler run twice, fast and through their plain forms, so that every run
// shows the ratio. Tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "hosts/virtual_time/virtual_host.h"
#include "intro/display/primitives.h"
#include "intro/torus/torus.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace {

constexpr int kFrames = 260;

struct Angles {
  uint8_t a, b, c;
};

// The angles of frame `frame` as the scene steps them.
Angles AnglesOf(int frame) {
  return {static_cast<uint8_t>(2 * frame), static_cast<uint8_t>(-frame),
          static_cast<uint8_t>(frame)};
}

void SetAngles(int frame) {
  const Angles angles = AnglesOf(frame);
  AngleA = angles.a;
  AngleB = angles.b;
  AngleC = angles.c;
}

// A machine with the torus built, as the scene finds it.
void PrepareTorus() {
  static hosts::vt::VirtualHost host;
  pc::InstallHost(&host);
  pc::ResetMachine();
  ResetTorusState();
  InitTorus();
  ProjectionScale = 150;
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

void BM_InitTorus(benchmark::State& state) {
  static hosts::vt::VirtualHost host;
  pc::InstallHost(&host);
  for (auto _ : state) {
    state.PauseTiming();
    pc::ResetMachine();  // a fresh heap for the two blocks
    ResetTorusState();
    state.ResumeTiming();
    InitTorus();
    benchmark::DoNotOptimize(PhongMap);
  }
}
BENCHMARK(BM_InitTorus)->Unit(benchmark::kMillisecond);

// One iteration is one frame, the angle sets taken in turn. Besides the mean per frame that the
// library reports, the counters give the median over the 260 angle sets of each set's median time,
// and the slowest set.
void BM_ComposeTorusFrame(benchmark::State& state, void (*compose)()) {
  PrepareTorus();
  std::array<std::vector<double>, kFrames> times;
  int frame = 0;
  for (auto _ : state) {
    SetAngles(frame);
    const auto start = std::chrono::steady_clock::now();
    compose();
    const auto end = std::chrono::steady_clock::now();
    benchmark::ClobberMemory();
    times[frame].push_back(std::chrono::duration<double, std::micro>(end - start).count());
    frame = (frame + 1) % kFrames;
  }
  std::vector<double> perSet;
  for (const std::vector<double>& set : times) {
    if (!set.empty()) perSet.push_back(Median(set));
  }
  if (!perSet.empty()) {
    state.counters["median_us"] = Median(perSet);
    state.counters["slowest_us"] = *std::max_element(perSet.begin(), perSet.end());
  }
}
BENCHMARK_CAPTURE(BM_ComposeTorusFrame, fast, ComposeTorusFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_ComposeTorusFrame, plain, ComposeTorusFramePlain)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

// The frame without clearing and drawing: transform, cull and sort, over the same angle sets.
void BM_TransformCullSort(benchmark::State& state, bool plain) {
  PrepareTorus();
  int frame = 0;
  for (auto _ : state) {
    SetAngles(frame);
    if (plain) {
      TransformVerticesPlain();
      CullFaces();
      QuickSortFacesPlain(1, VisibleCount);
    } else {
      TransformVertices();
      CullFaces();
      SortVisibleFaces(VisibleCount);
    }
    benchmark::ClobberMemory();
    frame = (frame + 1) % kFrames;
  }
}
BENCHMARK_CAPTURE(BM_TransformCullSort, fast, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TransformCullSort, plain, true)->Unit(benchmark::kMicrosecond);

// Every triangle the 260 frames draw, with its arguments, drawn one per iteration in scene order.
using Filler = void (*)(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                        int16_t, int16_t, int16_t, int16_t, const uint8_t*);
void BM_DrawPhongTriangle(benchmark::State& state, Filler draw) {
  PrepareTorus();
  std::vector<std::array<int16_t, 12>> triangles;
  for (int frame = 0; frame < kFrames; ++frame) {
    SetAngles(frame);
    TransformVertices();
    CullFaces();
    SortVisibleFaces(VisibleCount);
    for (int n = 1; n <= VisibleCount; ++n) {
      const TorusFace& f = TorusMesh.Faces[VisibleFaces[n]];
      triangles.push_back({ScreenX[f.V1], ScreenY[f.V1], MapU[f.V1], MapV[f.V1], ScreenX[f.V2],
                           ScreenY[f.V2], MapU[f.V2], MapV[f.V2], ScreenX[f.V3], ScreenY[f.V3],
                           MapU[f.V3], MapV[f.V3]});
    }
  }
  size_t next = 0;
  for (auto _ : state) {
    const std::array<int16_t, 12>& t = triangles[next];
    draw(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], PhongMap);
    benchmark::ClobberMemory();
    next = next + 1 == triangles.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["triangles"] = static_cast<double>(triangles.size());
}
BENCHMARK_CAPTURE(BM_DrawPhongTriangle, fast, DrawPhongTriangle)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(BM_DrawPhongTriangle, plain, DrawPhongTrianglePlain)
    ->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
