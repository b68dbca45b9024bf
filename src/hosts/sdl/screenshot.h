// Screenshots of the emulated screen, two files a shot: the picture at its own size (320 x 200
// in mode 13h, 720 x 400 in text mode) with exact colours, and the picture as a 4:3 monitor shows
// it, 1600 x 1200, so that it looks right in any viewer. Host layer.
#pragma once

#include <string>

#include "hosts/sdl/frame_exchange.h"

namespace hosts::sdl {

// The monitor picture's size: mode 13h's pixels 5 x 6 each, whole.
constexpr int kMonitorShotWidth = 1600;
constexpr int kMonitorShotHeight = 1200;

// The files of one shot.
struct ScreenshotFiles {
  std::string raw;      // korvessa-NNNN.png: the picture at its own size
  std::string monitor;  // korvessa-NNNN-4x3.png: as a 4:3 monitor shows it
};

// The number after the highest korvessa-NNNN.png, korvessa-NNNN-4x3.png, korvessa-NNNN-crt.png or
// korvessa-NNNN-sharp.png in `folder`; 1 when there is none (or no folder).
int NextScreenshotNumber(const std::string& folder);

// Writes `width` x `height` DAC indices coloured through `dac` (768 components) as a shot in
// `folder`, made if it is missing, numbered on from the highest there, each file through the
// output writer and never over a file that is there. False with the reason in `error` (one line);
// a shot is written whole or not at all.
bool SaveScreenshot(const uint8_t* indices, int width, int height, const uint8_t* dac,
                    const std::string& folder, ScreenshotFiles& files, std::string& error);
inline bool SaveScreenshot(const Frame& frame, const std::string& folder, ScreenshotFiles& files,
                           std::string& error) {
  return SaveScreenshot(frame.screen.data(), pc::kScreenWidth, pc::kScreenHeight, frame.dac.data(),
                        folder, files, error);
}

// Writes `width` x `height` pixels (0xAARRGGBB) of the picture as the window shows it in the look
// named `look` ("crt" or "sharp") as korvessa-NNNN-LOOK.png in `folder`, numbered on with the
// other shots, through the output writer. False with the reason in `error` (one line).
bool SaveShownScreenshot(const uint32_t* pixels, int width, int height, const char* look,
                         const std::string& folder, std::string& path, std::string& error);

}  // namespace hosts::sdl
