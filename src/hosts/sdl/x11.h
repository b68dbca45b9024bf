// The X server behind SDL's window, for the things SDL does not do: surviving a lost connection,
// a window destroyed by another client, and asking the window manager whether it makes a window
// fullscreen. Every Xlib call of the host is in this file's source. Host layer.
#pragma once

#include <memory>

struct SDL_Window;
struct SDL_SysWMmsg;

namespace hosts::sdl {

// The Xlib functions the host needs, looked up once in the libX11 that SDL loaded (the host links
// no X library), and, while it lives, the handler of a lost connection to the X server.
class X11 {
 public:
  // Called on whichever thread made the Xlib call that found the connection lost (the display
  // thread in practice); it must not return.
  using DisplayLost = void (*)(void* context);

  // Before SDL video starts, once per process: a handler of request errors that drops the error
  // of an SDL wake-up sent to a window that has just closed, for as long as the process runs;
  // every other error goes on to Xlib's handler as before. Does nothing without libX11.
  static void DropStrayWakeUpErrors();
  // When SDL video runs on X: the functions, with `lost(context)` as the handler of a lost
  // connection until this is destroyed. Null on another video driver, or when libX11 lacks a
  // function. Make it after SDL video starts and destroy it before SDL video is quit.
  static std::unique_ptr<X11> Open(DisplayLost lost, void* context);
  // Puts back the handler that was there before.
  ~X11();
  X11(const X11&) = delete;
  X11& operator=(const X11&) = delete;

  // True when asking for fullscreen through SDL is enough: only while a window manager that
  // supports EWMH's fullscreen state runs (without one, nobody acts on the request, yet SDL takes
  // the window to have the screen's size). Asks the X server each time: a window manager may
  // start or end at any time. Display thread.
  bool ManagerMakesFullscreen(SDL_Window* window) const;
  // From now on the errors the X server reports about `window` (once another client, such as
  // `xdotool windowclose`, has destroyed it, every request on it fails) are dropped and
  // remembered, where Xlib's handler would print them and end the process with 1. Display thread.
  void Watch(SDL_Window* window);
  // True once the watched window is gone: the X server said so (DestroyNotify) or an error about
  // it came (any thread).
  bool WindowDestroyed() const;
  // Looks at an X event that SDL passes on (SDL_SYSWMEVENT, which the host enables on X) for the
  // end of the watched window. Display thread.
  static void NoteEvent(const SDL_SysWMmsg& message);

  // Xlib's functions and the handler's state, as the source defines them.
  struct Functions;

 private:
  explicit X11(std::unique_ptr<Functions> functions);

  std::unique_ptr<Functions> functions_;
};

}  // namespace hosts::sdl
