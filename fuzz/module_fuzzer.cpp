// libFuzzer target for the music kit's module loading: any bytes as the module file, checked by the
// kit, loaded by the module library, mixed for a moment through one of the output devices and
// stopped again. Tool.
//
// Build and run (from the checkout): make fuzz FUZZ_SECONDS=600, or by hand:
//   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DKORVESSA_FUZZ=ON
//   cmake --build build-fuzz --target korvessa_module_fuzzer
//   build-fuzz/fuzz/korvessa_module_fuzzer -max_total_time=600 -timeout=10 -max_len=70000 \
//       build-fuzz/corpus-module fuzz/corpus/module
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/null/null_host.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/music/minimod.h"

namespace {

// A host with a sound output whose clock never moves; the fuzzer pulls the sound itself.
hosts::NullHost host({.audioOutput = true, .audioRate = 44'100});
std::string modulePath;  // absolute: libFuzzer reads its corpus folders relative to where it starts

// The rows the menu offers on a machine with a sound output.
constexpr uint16_t kRows[] = {0, 1, 2, 4, 5, 7, 11, 12};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("korvessa-module-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  modulePath = (dir / "module.mod").string();
  pc::InstallHost(&host);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (std::FILE* file = std::fopen(modulePath.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  pc::ResetMachine();
  pc::SoundInit();
  pc::SetChannelVolumes(255, 255, 255, 255);
  uint16_t status = 99;
  pc::PlayModule(status, kRows[size % std::size(kRows)], 10000, static_cast<uint8_t>(size & 1), 4,
                 modulePath);
  if (status != pc::kPlayOk && status != pc::kPlayNotAModule && status != pc::kPlayOutOfMemory) {
    std::abort();  // no other status may come out of a first start
  }
  if (status == pc::kPlayOk) {
    if (host.Source() == nullptr) std::abort();
    std::vector<int16_t> stereo(2 * 2048);
    for (int block = 0; block < 4; ++block) host.Source()->Render(stereo.data(), 2048);
  }
  pc::StopModule();
  if (host.Source() != nullptr) std::abort();  // stopping releases the sound at once
  return 0;
}
