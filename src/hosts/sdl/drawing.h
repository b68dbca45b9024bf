// How the mode 13h window is drawn. Host layer.
#pragma once

#include <string>

#include "hosts/common/monitor_look.h"

namespace hosts::sdl {

enum class Drawing {
  kAutomatic,  // the graphics processor where there is one, otherwise the window surface
  kRenderer,   // SDL's renderer: scaling on the graphics processor, presented in vertical sync
  kSurface,    // our own scaler into the window's surface (shared memory with the X server)
};

}  // namespace hosts::sdl

namespace hosts::sdl {

// Which look the window is asked for (--look).
enum class LookChoice {
  kSharp,  // square pixels, sharp: SDL's renderer or the window's surface
  kCrt,    // the monitor's look through OpenGL (sharp, with a line saying why, where there is none)
  kAuto,   // crt where it pays: see ChooseLook
};

// The look to show: crt when asked for, sharp when asked for; with kAuto, crt only where the
// picture (`pictureHeight` device pixels tall) has at least 3 pixels a scan line of the 400-line
// raster, 1,200 rows and more, and the OpenGL renderer `glRenderer` is a graphics processor (not
// a rasterizer on the CPU); empty: none to be had.
Look ChooseLook(LookChoice choice, int pictureHeight, const std::string& glRenderer);

}  // namespace hosts::sdl
