// libFuzzer target for the GIF loader: any bytes as a picture file, loaded twice so that the second
// load starts from the tables and codes the first one left, each load compared with the tests'
// plain decoder (tests/support/plain_gif.h), which unwinds every string through the stack: pixels,
// palette and the state carried to the next picture. Tool.
//
// Build and run (from the checkout):
//   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DKORVESSA_FUZZ=ON
//   cmake --build build-fuzz --target korvessa_gif_fuzzer
//   mkdir -p build-fuzz/corpus-gif
//   build-fuzz/fuzz/korvessa_gif_fuzzer -max_total_time=600 -timeout=5 -max_len=8192 \
//       build-fuzz/corpus-gif fuzz/corpus/gif
// New inputs go to the first folder; fuzz/corpus/gif holds the committed seeds only.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/null/null_host.h"
#include "intro/display/display.h"
#include "intro/pictures/gif.h"
#include "intro/pictures/known_strings.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "support/plain_gif.h"

namespace {

struct Setup {
  Setup() {
    pc::InstallHost(&host);
    pc::ResetMachine();
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string name = (base / "korvessa-gif-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    folder = name;
    path = (folder / "input.gif").string();
    // A block of exactly 64,000 bytes of its own, so that AddressSanitizer sees a write past it.
    picture.resize(64'000);
    PictureBuffer = picture.data();
    pattern.resize(64'000);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7);
  }
  ~Setup() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  hosts::NullHost host;
  std::filesystem::path folder;
  std::string path;
  std::vector<uint8_t> picture;
  std::vector<uint8_t> pattern;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  std::FILE* file = std::fopen(setup.path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  // The picture starts from a pattern, so that bytes beyond the last pixel are seen to stay.
  std::memcpy(setup.picture.data(), setup.pattern.data(), setup.pattern.size());
  std::vector<uint8_t> expected = setup.pattern;
  std::vector<uint8_t> expectedPalette(768, 0);
  std::fill(Palette, Palette + 768, 0);
  ResetGifState();
  const std::vector<uint8_t> bytes(data, data + size);
  tests::PlainGifDecoder plain;
  for (int round = 0; round < 2; ++round) {
    // The file is there and readable: the loader must come back, whatever the file holds.
    if (pc::CallProgram([] { LoadGif(setup.path); }) != pc::kReturned) std::abort();
    plain.Load(bytes, expected.data(), expectedPalette.data());
    if (std::memcmp(setup.picture.data(), expected.data(), expected.size()) != 0) std::abort();
    if (std::memcmp(expectedPalette.data(), Palette, 768) != 0) std::abort();
    if (OldCode != plain.oldCode || FirstChar != plain.firstChar) std::abort();
    if (!std::equal(plain.prefix.begin(), plain.prefix.end(), DecoderTables.PrefixTable) ||
        !std::equal(plain.suffix.begin(), plain.suffix.end(), DecoderTables.SuffixTable)) {
      std::abort();
    }
  }
  return 0;
}
