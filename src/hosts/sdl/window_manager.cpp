// The window manager as the X server announces it (EWMH). Host layer.
#include "hosts/sdl/window_manager.h"

#include <SDL.h>
#include <dlfcn.h>

#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with names in other headers.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace hosts::sdl {
namespace {

// The Xlib calls needed, looked up in the libX11 that SDL loaded (the host links no X library).
struct Xlib {
  decltype(&XInternAtom) internAtom = nullptr;
  decltype(&XGetWindowProperty) getWindowProperty = nullptr;
  decltype(&XFree) free = nullptr;
  decltype(&XSync) sync = nullptr;
  decltype(&XSetErrorHandler) setErrorHandler = nullptr;

  bool Load() {
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return false;
    internAtom = reinterpret_cast<decltype(internAtom)>(dlsym(library, "XInternAtom"));
    getWindowProperty =
        reinterpret_cast<decltype(getWindowProperty)>(dlsym(library, "XGetWindowProperty"));
    free = reinterpret_cast<decltype(free)>(dlsym(library, "XFree"));
    sync = reinterpret_cast<decltype(sync)>(dlsym(library, "XSync"));
    setErrorHandler =
        reinterpret_cast<decltype(setErrorHandler)>(dlsym(library, "XSetErrorHandler"));
    dlclose(library);  // SDL's own reference keeps it loaded while video runs
    return internAtom != nullptr && getWindowProperty != nullptr && free != nullptr &&
           sync != nullptr && setErrorHandler != nullptr;
  }
};

// Set while a property of a window that may be gone is read: its BadWindow is expected, and
// SDL's handler would take it as fatal.
bool xErrorSeen = false;
int IgnoreXError(Display*, XErrorEvent*) {
  xErrorSeen = true;
  return 0;
}

// The atoms (or windows) of a 32-bit property of type `type`, empty when it is not there.
std::vector<unsigned long> Property(const Xlib& x, Display* display, Window window, Atom name,
                                    Atom type) {
  std::vector<unsigned long> values;
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (x.getWindowProperty(display, window, name, 0, 4096, False, type, &actualType, &format, &items,
                          &after, &data) == Success &&
      actualType == type && format == 32 && data != nullptr) {
    // Xlib hands 32-bit items over as longs.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + items);
  }
  if (data != nullptr) x.free(data);
  return values;
}

}  // namespace

bool ManagerMakesFullscreen(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return true;
  if (info.subsystem != SDL_SYSWM_X11) return true;
  Xlib x;
  if (!x.Load()) return true;
  Display* display = info.info.x11.display;
  const Window root = DefaultRootWindow(display);
  const Atom check = x.internAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom supported = x.internAtom(display, "_NET_SUPPORTED", False);
  const Atom fullscreen = x.internAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  const std::vector<unsigned long> child = Property(x, display, root, check, XA_WINDOW);
  if (child.size() != 1) return false;
  // A manager that ended leaves the root's property behind; the check window it names is then
  // gone, or no longer names itself.
  x.sync(display, False);
  xErrorSeen = false;
  const auto previous = x.setErrorHandler(&IgnoreXError);
  const std::vector<unsigned long> self = Property(x, display, child[0], check, XA_WINDOW);
  x.sync(display, False);
  x.setErrorHandler(previous);
  if (xErrorSeen || self.size() != 1 || self[0] != child[0]) return false;
  for (const unsigned long atom : Property(x, display, root, supported, XA_ATOM)) {
    if (atom == fullscreen) return true;
  }
  return false;
}

}  // namespace hosts::sdl
