// Speed of the capture: a synthetic program of N frames run bare, captured lossless (with one
// encoder and with one per processor), for sharing and as PNG pictures; and the whole intro
// captured lossless when the data files are there. Tests (benchmarks, outside CTest).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/virtual_time/capture.h"
#include "hosts/virtual_time/virtual_host.h"
#include "intro/display/display.h"
#include "intro/sequencer/program.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/music/minimod.h"
#include "platform/vga.h"

namespace {

constexpr int kFrames = 700;  // ten seconds of display
// The data files: data/ beside bench/, or the folder that KORVESSA_DATA names.
std::filesystem::path DataDir() {
  if (const char* dir = std::getenv("KORVESSA_DATA")) return dir;
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "data";
}

enum Content { kNoise = 0, kPicture = 1 };

// A scratch folder for the outputs, removed afterwards.
struct Scratch {
  Scratch() {
    path = std::filesystem::temp_directory_path() / "korvessa-bench-capture";
    std::filesystem::create_directories(path);
  }
  ~Scratch() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// Mode 13h, then `frames` frames of grey noise (the opener's, the worst case for a lossless
// encoder) or of smooth bands scrolling under a turning palette, one image copy and one retrace
// each; no two frames alike.
void SyntheticProgram(int frames, Content content) {
  pc::BiosSetVideoMode(pc::kBiosMode13h);
  std::vector<uint8_t> image(pc::kScreenBytes);
  uint32_t random = 1;
  for (int f = 0; f < frames; ++f) {
    if (content == kNoise) {
      for (auto& pixel : image) {
        random = random * 134'775'813u + 1u;
        pixel = static_cast<uint8_t>((random >> 24) % 63 + 1);
      }
      pc::PortOut(pc::kDacWriteIndexPort, 0);
      for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) pc::PortOut(pc::kDacDataPort, static_cast<uint8_t>(i & 63));
      }
    } else {
      for (int y = 0; y < pc::kScreenHeight; ++y) {
        for (int x = 0; x < pc::kScreenWidth; ++x) {
          image[static_cast<size_t>(y * pc::kScreenWidth + x)] =
              static_cast<uint8_t>((x / 4 + (y + f) / 3) & 0xFF);
        }
      }
      pc::PortOut(pc::kDacWriteIndexPort, 0);
      for (int i = 0; i < 256; ++i) {
        const int shade = (i + f) & 63;
        pc::PortOut(pc::kDacDataPort, static_cast<uint8_t>(shade));
        pc::PortOut(pc::kDacDataPort, static_cast<uint8_t>(63 - shade));
        pc::PortOut(pc::kDacDataPort, static_cast<uint8_t>((i / 4) & 63));
      }
    }
    pc::CopyToScreenMemory(0, image.data(), image.size());
    WaitRetrace();
  }
}

// Runs the synthetic program under a capture to `outputs` and reports speed as a multiple of the
// display's real time.
void RunCaptured(benchmark::State& state, const hosts::vt::CaptureOutputs& outputs,
                 Content content) {
  int64_t frames = 0;
  for (auto _ : state) {
    hosts::vt::VirtualHost host;
    hosts::vt::Capture capture(outputs, host.AudioRate());
    if (!capture.Open()) {
      state.SkipWithError(capture.Error().c_str());
      return;
    }
    capture.Run(host, [content] { SyntheticProgram(kFrames, content); });
    if (!capture.Finish()) {
      state.SkipWithError(capture.Error().c_str());
      return;
    }
    frames += capture.Frames();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  const double framesPerSecond =
      static_cast<double>(pc::kDotClockHz) / static_cast<double>(pc::kDotsPerFrame);
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(frames) / framesPerSecond,
                                                     benchmark::Counter::kIsRate);
}

// The program alone with the frame callbacks but no output: what the emulation costs.
void BM_SyntheticBare(benchmark::State& state) {
  RunCaptured(state, {}, static_cast<Content>(state.range(0)));
}
BENCHMARK(BM_SyntheticBare)
    ->Arg(kNoise)
    ->Arg(kPicture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Lossless .mkv; second argument: encoders side by side (0: one per processor).
void BM_SyntheticMkv(benchmark::State& state) {
  Scratch scratch;
  hosts::vt::CaptureOutputs outputs;
  outputs.video = (scratch.path / "bench.mkv").string();
  outputs.videoWorkers = static_cast<int>(state.range(1));
  RunCaptured(state, outputs, static_cast<Content>(state.range(0)));
}
BENCHMARK(BM_SyntheticMkv)
    ->ArgsProduct({{kNoise, kPicture}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// H.264 .mp4, native size and scaled by 3.
void BM_SyntheticMp4(benchmark::State& state) {
  Scratch scratch;
  hosts::vt::CaptureOutputs outputs;
  outputs.video = (scratch.path / "bench.mp4").string();
  const auto scale = static_cast<int>(state.range(1));
  outputs.width = 320 * scale;
  outputs.height = 240 * scale;
  RunCaptured(state, outputs, static_cast<Content>(state.range(0)));
}
BENCHMARK(BM_SyntheticMp4)
    ->Args({kNoise, 0})
    ->Args({kPicture, 0})
    ->Args({kPicture, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every frame as a PNG picture.
void BM_SyntheticPng(benchmark::State& state) {
  Scratch scratch;
  hosts::vt::CaptureOutputs outputs;
  outputs.framesDir = (scratch.path / "frames").string();
  RunCaptured(state, outputs, static_cast<Content>(state.range(0)));
}
BENCHMARK(BM_SyntheticPng)
    ->Arg(kNoise)
    ->Arg(kPicture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole intro with the Sound Blaster, bare and captured lossless at native size.
void RunIntro(benchmark::State& state, bool video) {
  const std::filesystem::path data = DataDir();
  if (!std::filesystem::exists(data / "korvessa.006")) {
    state.SkipWithError("no data files in data/");
    return;
  }
  Scratch scratch;
  pc::MachineConfig config;
  config.dataDir = data.string();
  double virtualSeconds = 0.0;
  for (auto _ : state) {
    hosts::vt::VirtualHost host;
    host.Type("h");
    hosts::vt::CaptureOutputs outputs;
    if (video) outputs.video = (scratch.path / "intro.mkv").string();
    hosts::vt::Capture capture(outputs, host.AudioRate());
    capture.soundTrack = [] { return pc::MenuAnswer() != pc::kNoSoundDevice; };
    if (!capture.Open()) {
      state.SkipWithError(capture.Error().c_str());
      break;
    }
    capture.Run(host, IntroMain, config);
    if (!capture.Finish() && video) {
      state.SkipWithError(capture.Error().c_str());
      break;
    }
    virtualSeconds += static_cast<double>(host.Now()) / static_cast<double>(pc::kDotClockHz);
  }
  state.counters["x_real_time"] = benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
}
void BM_IntroBare(benchmark::State& state) { RunIntro(state, false); }
BENCHMARK(BM_IntroBare)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_IntroMkv(benchmark::State& state) { RunIntro(state, true); }
BENCHMARK(BM_IntroMkv)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
