// Reading a PNG back as RGB bytes, for tests that check written pictures. Tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tests {

// The PNG's pixels as red, green, blue bytes; empty when it cannot be read.
std::vector<uint8_t> ReadPng(const std::filesystem::path& path, int& width, int& height);

}  // namespace tests
