// Whether the desktop's window manager makes a window fullscreen when asked, for the fullscreen
// toggle. Host layer.
#pragma once

struct SDL_Window;

namespace hosts::sdl {

// True when asking for fullscreen through SDL is enough: on X, only while a window manager that
// supports EWMH's fullscreen state runs (without one, nobody acts on the request, yet SDL takes
// the window to have the screen's size); on other video drivers always, since their compositors
// do it themselves. Asks the X server each time: a window manager may start or end at any time.
// Display thread.
bool ManagerMakesFullscreen(SDL_Window* window);

}  // namespace hosts::sdl
