// Peak memory of the video encoder: a few hundred frames of the worst picture for a lossless coder
// (every pixel random under a random palette) with their sound, encoded at each scale into .mkv
// (lossless H.264 and FFV1) and .mp4 with the encoders the plan chooses for this machine. Each run
// is a child process of its own, so that its peak resident size is its alone; reported beside the
// plan's estimate and the budget. Tests (benchmarks, outside CTest).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hosts/virtual_time/encoder.h"
#include "platform/vga.h"

namespace {

// Enough frames for every buffer to reach its size: H.264's lookahead fills within 50 frames, and
// random pixels make it slow (lossless H.264 most of all).
constexpr int kFfv1Frames = 300;
constexpr int kH264Frames = 100;
constexpr int kSoundRate = 48'000;
// Sound frames per picture: the sound rate over the display's frame rate, rounded up.
constexpr int kSoundPerFrame = static_cast<int>(
    (kSoundRate * hosts::vt::kDisplayFrameRate.den + hosts::vt::kDisplayFrameRate.num - 1) /
    hosts::vt::kDisplayFrameRate.num);
constexpr double kMiB = 1024.0 * 1024.0;

// The file: .mkv with lossless H.264 or FFV1, or .mp4.
enum Output { kMkvH264 = 0, kMkvFfv1 = 1, kMp4 = 2 };

// Exit codes of the child.
constexpr int kChildFine = 0;
constexpr int kChildFailed = 1;

// Encodes `frames` frames to `path`; the child's whole work.
bool EncodeNoise(const std::string& path, hosts::vt::LosslessCodec codec, int scale, int frames) {
  hosts::vt::VideoEncoder::Settings settings;
  settings.path = path;
  settings.losslessCodec = codec;
  const hosts::vt::FrameGeometry geometry = hosts::vt::GeometryForScale(scale);
  settings.width = scale == 0 ? 0 : geometry.width;
  settings.height = scale == 0 ? 0 : geometry.height;
  settings.audioRate = kSoundRate;
  std::string error;
  std::unique_ptr<hosts::vt::VideoEncoder> encoder = hosts::vt::VideoEncoder::Open(settings, error);
  if (encoder == nullptr || !encoder->Begin(true)) return false;
  std::vector<uint8_t> screen(pc::kScreenBytes);
  std::vector<uint8_t> dac(pc::kDacBytes);
  std::vector<int16_t> sound(static_cast<size_t>(kSoundPerFrame) * 2);
  uint32_t random = 12'345;
  auto next = [&random] {
    random = random * 1'664'525u + 1'013'904'223u;
    return static_cast<uint8_t>(random >> 24);
  };
  for (int f = 0; f < frames; ++f) {
    for (auto& pixel : screen) pixel = next();
    for (auto& component : dac) component = next() & 63;
    for (auto& sample : sound) sample = static_cast<int16_t>(next() * 64 - 8192);
    if (!encoder->AddFrame(f, screen.data(), dac.data()) ||
        !encoder->AddAudio(sound.data(), static_cast<size_t>(kSoundPerFrame))) {
      return false;
    }
  }
  return encoder->Finish();
}

// Arguments: scale (0 native, 1 to 8), output.
void BM_EncoderPeakMemory(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  const auto output = static_cast<Output>(state.range(1));
  const hosts::vt::VideoCodec codec = output == kMkvH264   ? hosts::vt::VideoCodec::kX264Rgb
                                      : output == kMkvFfv1 ? hosts::vt::VideoCodec::kFfv1
                                                           : hosts::vt::VideoCodec::kX264;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      (std::string("korvessa-bench-encoder") + (output == kMp4 ? ".mp4" : ".mkv"));
  const int frames = output == kMkvFfv1 ? kFfv1Frames : kH264Frames;
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  const hosts::vt::EncoderPlan plan =
      hosts::vt::PlanEncoders(hosts::vt::GeometryForScale(scale), codec, processors, 0);
  const hosts::vt::LosslessCodec lossless =
      output == kMkvFfv1 ? hosts::vt::LosslessCodec::kFfv1 : hosts::vt::LosslessCodec::kH264;
  double peak = 0.0;
  for (auto _ : state) {
    const pid_t child = fork();
    if (child < 0) {
      state.SkipWithError("cannot start a child");
      return;
    }
    if (child == 0) {
      _exit(EncodeNoise(path.string(), lossless, scale, frames) ? kChildFine : kChildFailed);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != kChildFine) {
      state.SkipWithError("the encoder failed in the child");
      return;
    }
    peak = std::max(peak, static_cast<double>(usage.ru_maxrss) * 1024.0);  // ru_maxrss: KiB
  }
  std::filesystem::remove(path);
  state.counters["peak_rss_MiB"] = peak / kMiB;
  state.counters["estimate_MiB"] = static_cast<double>(plan.peakBytes) / kMiB;
  state.counters["budget_MiB"] = static_cast<double>(hosts::vt::kPeakMemoryBudget) / kMiB;
  state.counters["workers"] = plan.workers;
  state.counters["slots"] = plan.slots;
  state.counters["threads"] = plan.threads;
  state.counters["lookahead"] = plan.lookahead;
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncoderPeakMemory)
    ->ArgsProduct({{0, 1, 4, 8}, {kMkvH264, kMkvFfv1, kMp4}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
