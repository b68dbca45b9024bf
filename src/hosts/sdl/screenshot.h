// Screenshots of the emulated screen: exact colours at the picture's own size (320 x 200 in mode
// 13h, 720 x 400 in text mode) in a PNG file. Host layer.
#pragma once

#include <filesystem>
#include <string>

#include "hosts/sdl/frame_exchange.h"

namespace hosts::sdl {

// Writes `frame` as korvessa-NNNN.png in `folder`, trying numbers from `nextNumber` on and never
// replacing a file that exists; `nextNumber` moves past the one used. Returns the file's path, or
// an empty path with the reason in `error`.
std::filesystem::path SaveScreenshot(const Frame& frame, const std::filesystem::path& folder,
                                     int& nextNumber, std::string& error);
// The same for a picture of `width` x `height` DAC indices coloured through `dac`.
std::filesystem::path SaveScreenshot(const uint8_t* indices, int width, int height,
                                     const uint8_t* dac, const std::filesystem::path& folder,
                                     int& nextNumber, std::string& error);

}  // namespace hosts::sdl
