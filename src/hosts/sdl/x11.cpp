// The X server behind SDL's window: Xlib's functions looked up in SDL's libX11, the lost
// connection, the window manager as the X server announces it (EWMH). Host layer.
#include "hosts/sdl/x11.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/common/exit_codes.h"

// Last: Xlib's macros (None, Bool, Status) would clash with names in other headers.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace hosts::sdl {

struct X11::Functions {
  decltype(&XSetIOErrorHandler) setIOErrorHandler = nullptr;
  decltype(&XInternAtom) internAtom = nullptr;
  decltype(&XGetWindowProperty) getWindowProperty = nullptr;
  decltype(&XFree) free = nullptr;
  decltype(&XSync) sync = nullptr;
  decltype(&XSetErrorHandler) setErrorHandler = nullptr;

  DisplayLost lost = nullptr;
  void* context = nullptr;
  XIOErrorHandler previousIOHandler = nullptr;
  const Functions* previousOwner = nullptr;
};

namespace {

// The X11 whose handler of a lost connection is installed; read on whichever thread Xlib calls
// the handler on.
std::atomic<const X11::Functions*> owner{nullptr};

// Xlib's way of reporting a lost connection to the X server: it calls the IO error handler and
// then exit(1), which would end the run with the picture-missing code, run the exit hooks while
// the other threads go on, and leave SDL nothing to recover with; SDL installs no handler of its
// own. This one does not return: it ends the run at once through the host, with the display's
// code as the fallback.
[[noreturn]] int OnDisplayLost(Display*) {
  const X11::Functions* x = owner.load();
  if (x != nullptr && x->lost != nullptr) x->lost(x->context);
  std::_Exit(kExitNoDisplay);
}

// The handler of request errors that was there before ours: Xlib's own, which reports the error
// and ends the process.
XErrorHandler previousRequestErrorHandler = nullptr;

// The window whose errors are taken as its end (X11::Watch), 0 for none, and whether one came;
// written on the display thread, read by the handler on whichever thread Xlib calls it on.
std::atomic<unsigned long> watchedWindow{0};
std::atomic<bool> watchedWindowGone{false};

// The error of a request, on any connection. SDL wakes the thread that waits for events by
// sending an event to its window on a connection of its own; a wake-up that the server takes only
// after the window has closed fails with BadWindow, and Xlib, reporting it when SDL closes that
// connection, would end the process with exit code 1. Nothing is left to wake then: that error
// alone is dropped, every other goes to the handler that was there before.
int OnRequestError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  // Our window, destroyed by another client: SDL goes on drawing into it and asking about it
  // until the host sees this and closes it; none of that is worth ending the process for.
  const unsigned long watched = watchedWindow.load();
  if (watched != 0 && error->resourceid == watched) {
    watchedWindowGone = true;
    return 0;
  }
  return previousRequestErrorHandler != nullptr ? previousRequestErrorHandler(display, error) : 0;
}

// Set while a property of a window that may be gone is read: its BadWindow is expected, and
// SDL's handler would take it as fatal. Display thread.
bool xErrorSeen = false;
int IgnoreXError(Display*, XErrorEvent*) {
  xErrorSeen = true;
  return 0;
}

// The atoms (or windows) of a 32-bit property of type `type`, empty when it is not there.
std::vector<unsigned long> Property(const X11::Functions& x, Display* display, Window window,
                                    Atom name, Atom type) {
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

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

void X11::DropStrayWakeUpErrors() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    // Loaded and kept: SDL loads the same libX11 later, and unloads it when its video quits, but
    // the handler must outlive that, since SDL puts back the handler it found (this one) before it
    // closes its connections, where the error shows.
    void* library = dlopen("libX11.so.6", RTLD_LAZY);
    if (library == nullptr) return;
    XErrorHandler (*set)(XErrorHandler) = nullptr;
    if (!Find(library, "XSetErrorHandler", set)) return;
    previousRequestErrorHandler = set(&OnRequestError);
  });
}

std::unique_ptr<X11> X11::Open(DisplayLost lost, void* context) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::string(driver) != "x11") return nullptr;
  // SDL loads libX11 itself; a copy of our own could differ from the one its display lives in.
  void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  auto functions = std::make_unique<Functions>();
  const bool found = Find(library, "XSetIOErrorHandler", functions->setIOErrorHandler) &&
                     Find(library, "XInternAtom", functions->internAtom) &&
                     Find(library, "XGetWindowProperty", functions->getWindowProperty) &&
                     Find(library, "XFree", functions->free) &&
                     Find(library, "XSync", functions->sync) &&
                     Find(library, "XSetErrorHandler", functions->setErrorHandler);
  dlclose(library);  // SDL's own reference keeps it loaded until video is quit
  if (!found) return nullptr;
  functions->lost = lost;
  functions->context = context;
  functions->previousOwner = owner.exchange(functions.get());
  functions->previousIOHandler = functions->setIOErrorHandler(&OnDisplayLost);
  return std::unique_ptr<X11>(new X11(std::move(functions)));
}

X11::X11(std::unique_ptr<Functions> functions) : functions_(std::move(functions)) {}

X11::~X11() {
  functions_->setIOErrorHandler(functions_->previousIOHandler);
  owner.store(functions_->previousOwner);
}

void X11::Watch(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  unsigned long id = 0;
  if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
      info.subsystem == SDL_SYSWM_X11) {
    id = info.info.x11.window;
  }
  watchedWindowGone = false;
  watchedWindow = id;
}

bool X11::WindowDestroyed() const { return watchedWindowGone.load(); }

void X11::NoteEvent(const SDL_SysWMmsg& message) {
  if (message.subsystem != SDL_SYSWM_X11) return;
  const XEvent& event = message.msg.x11.event;
  const unsigned long watched = watchedWindow.load();
  if (event.type == DestroyNotify && watched != 0 && event.xdestroywindow.window == watched) {
    watchedWindowGone = true;
  }
}

bool X11::ManagerMakesFullscreen(SDL_Window* window) const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return true;
  if (info.subsystem != SDL_SYSWM_X11) return true;
  const Functions& x = *functions_;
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
