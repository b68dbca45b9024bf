// How the mode 13h window is drawn. Host layer.
#pragma once

namespace hosts::sdl {

enum class Drawing {
  kAutomatic,  // the graphics processor where there is one, otherwise the window surface
  kRenderer,   // SDL's renderer: scaling on the graphics processor, presented in vertical sync
  kSurface,    // our own scaler into the window's surface (shared memory with the X server)
};

}  // namespace hosts::sdl
