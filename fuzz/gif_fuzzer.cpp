// libFuzzer target for the GIF loader: any bytes as a picture file, loaded twice so that the second
// load starts from the tables and codes the first one left, each load compared with a plain decoder
// that unwinds every string through the stack, byte by byte. Tool.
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

#include "intro/display/display.h"
#include "intro/pictures/gif.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace {

// A host on which nothing waits and nothing is shown: the loader only reads files and writes the
// DAC.
class NullHost : public pc::Host {
 public:
  int64_t Now() override { return 0; }
  void WaitUntil(int64_t) override {}
  void PollInput() override {}
  void WaitForInput() override { std::abort(); }  // the loader never reads a key
  void ConsoleOut(std::string_view) override {}
  void ConsoleClear() override {}
  void ErrorLine(std::string_view) override {}
  void VideoModeChanged(pc::VideoMode) override {}
  void Retrace(int64_t, const uint8_t*, const uint8_t*) override {}
  bool HasAudioOutput() override { return false; }
  int AudioRate() override { return 48'000; }
  void StartAudio(pc::AudioSource*) override {}
  void StopAudio() override {}
};

// The loader's rules in their plainest form: reads as the DOS calls would see them, every string
// unwound through a stack. Files that break the picture limits end where the loader ends them.
class PlainDecoder {
 public:
  void Load(const std::vector<uint8_t>& file, uint8_t* picture, uint8_t* palette) {
    file_ = &file;
    at_ = 13;
    if (!Read(768)) return;
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(buffer_[i] >> 2);
    if (!Read(1)) return;
    while (buffer_[0] == 0x21) {
      if (!Read(2)) return;
      int size = buffer_[1];
      while (size != 0) {
        if (!Read(size + 1)) return;
        size = buffer_[size];
      }
      if (!Read(1)) return;
    }
    if (!Read(9)) return;
    if (buffer_[8] & 0x80) {
      if (!Read(768)) return;
      for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(buffer_[i] >> 2);
    }
    if (!Read(1)) return;
    Decode(picture);
  }

 private:
  // Reads into the start of the buffer; false when the file had fewer bytes left.
  bool Read(int count) { return ReadSome(count) == count; }
  int ReadSome(int count) {
    const size_t left = file_->size() > at_ ? file_->size() - at_ : 0;
    const int n = static_cast<int>(std::min<size_t>(left, static_cast<size_t>(count)));
    if (n > 0) std::copy_n(file_->data() + at_, n, buffer_.begin());
    at_ += static_cast<size_t>(n);
    return n;
  }
  // The next data byte, or -1 once the data has run out.
  int NextByte() {
    if (blockLeft_ == 0) {
      if (!Read(1) || buffer_[0] == 0) return -1;
      blockLeft_ = ReadSome(buffer_[0]);
      readPos_ = 0;
      if (blockLeft_ == 0) return -1;
    }
    --blockLeft_;
    return buffer_[readPos_++];
  }
  int ReadCode() {
    int code = 0;
    int have = 0;
    while (have < codeSize_) {
      if (bitsLeft_ == 0) {
        const int b = NextByte();
        if (b < 0) return 257;
        currentByte_ = b;
        bitsLeft_ = 8;
      }
      code |= ((currentByte_ >> (8 - bitsLeft_)) & 1) << have;
      --bitsLeft_;
      ++have;
    }
    return code;
  }
  void Decode(uint8_t* picture) {
    blockLeft_ = 0;
    bitsLeft_ = 0;
    codeSize_ = 9;
    int nextCode = 258;
    int out = 0;
    for (;;) {
      int code = ReadCode();
      if (code == 257) return;
      if (code == 256) {
        codeSize_ = 9;
        nextCode = 258;
        do {
          code = ReadCode();
        } while (code == 256);
        if (code >= 256 || out == 64'000) return;
        firstChar = oldCode = code;
        picture[out++] = static_cast<uint8_t>(code);
        continue;
      }
      const int inCode = code;
      std::vector<int>& stack = stack_;
      stack.clear();
      if (code >= nextCode) {
        stack.push_back(firstChar);
        code = oldCode;
      }
      while (code >= 256) {
        if (stack.size() == 639) return;
        stack.push_back(suffix[code]);
        code = prefix[code];
      }
      stack.push_back(code);
      firstChar = code;
      while (!stack.empty()) {
        if (out == 64'000) return;
        picture[out++] = static_cast<uint8_t>(stack.back());
        stack.pop_back();
      }
      if (nextCode < 4096) {
        prefix[nextCode] = static_cast<uint16_t>(oldCode);
        suffix[nextCode] = static_cast<uint16_t>(firstChar);
        ++nextCode;
        if (nextCode > (1 << codeSize_) - 1 && codeSize_ < 12) ++codeSize_;
      }
      oldCode = inCode;
    }
  }

 public:
  // The state that carries over from one picture to the next.
  std::vector<uint16_t> prefix = std::vector<uint16_t>(4096, 0);
  std::vector<uint16_t> suffix = std::vector<uint16_t>(4096, 0);
  int oldCode = 0;
  int firstChar = 0;

 private:
  const std::vector<uint8_t>* file_ = nullptr;
  size_t at_ = 0;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(768, 0);
  int readPos_ = 0;
  int blockLeft_ = 0;
  int currentByte_ = 0;
  int bitsLeft_ = 0;
  int codeSize_ = 9;
  std::vector<int> stack_ = std::vector<int>(640);
};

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
  NullHost host;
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
  PlainDecoder plain;
  for (int round = 0; round < 2; ++round) {
    // The file is there and readable: the loader must come back, whatever the file holds.
    if (pc::CallProgram([] { LoadGif(setup.path); }) != pc::kReturned) std::abort();
    plain.Load(bytes, expected.data(), expectedPalette.data());
    if (std::memcmp(setup.picture.data(), expected.data(), expected.size()) != 0) std::abort();
    if (std::memcmp(expectedPalette.data(), Palette, 768) != 0) std::abort();
  }
  return 0;
}
