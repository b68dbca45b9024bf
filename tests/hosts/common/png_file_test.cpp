// PNG files: a write that fails is told by the system's reason. Tests.
#include "hosts/common/native/png_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Noise, which deflate cannot shrink below the stream's buffer.
std::vector<uint8_t> Noise(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 12345;
  for (uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

TEST(PngFileTest, AFailedWriteSaysTheSystemsReason) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  const std::vector<uint8_t> pixels = Noise(320 * 200 * 3);
  const hosts::PngPicture picture{pixels.data(), 320, 200, 320 * 3};
  const std::string error = hosts::EncodePng(full, picture);
  std::fclose(full);
  EXPECT_EQ(error, std::strerror(ENOSPC));
}

}  // namespace
