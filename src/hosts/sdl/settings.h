// The window host's settings kept between runs (the sound's volume), in a small text file of
// its settings folder. Host layer.
#pragma once

#include <string>

#include "hosts/sdl/audio_output.h"

namespace hosts::sdl {

struct Settings {
  int volume = kVolumeSteps;
};

// The settings in `folder`/settings; the defaults for what the file does not hold, or holds
// wrongly, or when there is no file.
Settings LoadSettings(const std::string& folder);
// Writes them as `folder`/settings, making the folder if it is missing, through the output writer
// (a temporary renamed over the file only when complete). Empty, or why not (one line).
std::string SaveSettings(const std::string& folder, const Settings& settings);

}  // namespace hosts::sdl
