// Benchmarks of the pictures: LoadGif beside giflib's DGifSlurp on the same 320 x 200 files, and
// one BlurStep. Tool.
//
// Eight pictures: two written at start-up by giflib's encoder, a soft picture of long strings (as
// the intro's artwork is) and a noise of short strings (the decoder's hardest case), the loader
// tests' 320 x 200 fixture made by ImageMagick, and the intro's own five.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/virtual_time/virtual_host.h"
#include "intro/display/display.h"
#include "intro/pictures/gif.h"
#include "intro/pictures/transitions.h"
#include "platform/machine.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

std::vector<uint8_t> SoftPicture() {
  std::vector<uint8_t> pixels(kWidth * kHeight);
  uint32_t s = 1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      s = s * 1664525u + 1013904223u;
      const int shade = (x / 3 + y / 2 + (x * y) / 1200) % 240;
      pixels[y * kWidth + x] = static_cast<uint8_t>(shade + ((s >> 28) == 0 ? (s >> 24) % 16 : 0));
    }
  }
  return pixels;
}

std::vector<uint8_t> NoisyPicture() {
  std::vector<uint8_t> pixels(kWidth * kHeight);
  uint32_t s = 2;
  for (auto& p : pixels) {
    s = s * 1664525u + 1013904223u;
    p = static_cast<uint8_t>(s >> 24);
  }
  return pixels;
}

void WriteGif(const std::string& path, const std::vector<uint8_t>& pixels) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (gif == nullptr) std::abort();
  std::vector<GifColorType> colours(256);
  for (int i = 0; i < 256; ++i) {
    colours[i] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                              static_cast<GifByteType>((i * 7) % 256)};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  if (EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) != GIF_OK ||
      EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) != GIF_OK) {
    std::abort();
  }
  std::vector<GifPixelType> row(kWidth);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) row[x] = pixels[y * kWidth + x];
    if (EGifPutLine(gif, row.data(), kWidth) != GIF_OK) std::abort();
  }
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) != GIF_OK) std::abort();
}

// The two pictures in a temporary folder, and a machine with PictureBuffer taken.
struct Pictures {
  Pictures() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korvessa-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    soft = (folder / "soft.gif").string();
    noisy = (folder / "noisy.gif").string();
    WriteGif(soft, SoftPicture());
    WriteGif(noisy, NoisyPicture());
    pc::InstallHost(&host);
    pc::ResetMachine();
    ResetDisplayState();
    ResetGifState();
    InitGifLoader();
  }
  ~Pictures() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  hosts::vt::VirtualHost host;
  std::filesystem::path folder;
  std::string soft;
  std::string noisy;
  // The test fixture, found beside this source file.
  std::string magick = (std::filesystem::path(__FILE__).parent_path().parent_path() /
                        "tests/intro/pictures/fixtures/magick_smooth_320x200.gif")
                           .string();
};

Pictures& Files() {
  static Pictures pictures;
  return pictures;
}

// The intro's own pictures, korvessa.002 to korvessa.006, follow the three.
std::string PathFor(int which) {
  if (which >= 3) {
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "data" /
            ("korvessa.00" + std::to_string(which - 1)))
        .string();
  }
  return which == 0 ? Files().soft : which == 1 ? Files().noisy : Files().magick;
}
std::string NameFor(int which) {
  if (which >= 3) return "korvessa.00" + std::to_string(which - 1);
  return which == 0 ? "soft" : which == 1 ? "noise" : "magick";
}

void BM_LoadGif(benchmark::State& state) {
  Files();  // the machine, with PictureBuffer taken
  const std::string path = PathFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (pc::CallProgram([&] { LoadGif(path); }) != pc::kReturned) state.SkipWithError("LoadGif");
    benchmark::DoNotOptimize(PictureBuffer[63'999]);
  }
  state.SetLabel(NameFor(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LoadGif)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void BM_GiflibSlurp(benchmark::State& state) {
  const std::string path = PathFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) state.SkipWithError("DGifSlurp");
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits[63'999]);
    DGifCloseFile(gif, &error);
  }
  state.SetLabel(NameFor(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_GiflibSlurp)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void BM_BlurStep(benchmark::State& state) {
  // The time of a step does not depend on the pixels: the same picture is blurred on and on.
  std::vector<uint8_t> image = SoftPicture();
  for (auto _ : state) {
    BlurStep(image.data());
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlurStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
