// Screenshots of the emulated screen: exact 320 x 200 colours in a PNG file. Host layer.
#pragma once

#include <filesystem>
#include <string>

#include "hosts/sdl/frame_exchange.h"

namespace sdlhost {

// Writes `frame` as korvessa-NNNN.png in `folder`, trying numbers from `nextNumber` on and never
// replacing a file that exists; `nextNumber` moves past the one used. Returns the file's path, or
// an empty path with the reason in `error`.
std::filesystem::path SaveScreenshot(const Frame& frame, const std::filesystem::path& folder,
                                     int& nextNumber, std::string& error);

}  // namespace sdlhost
