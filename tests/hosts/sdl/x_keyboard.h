// The X server as a test sees it, through libX11 and libXtst loaded at run time: a program's
// windows found by its pid, their titles, the keyboard focus, keys typed through the test
// extension, a window destroyed as another client would. Tests.
#pragma once

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "pty_session.h"
#include "support/programs.h"

namespace tests::sdl {

// Destroys the window of process `pid` whose title starts with "Korvessa" as another X client
// does it (`xdotool windowclose`, Debian's xdotool), on `display` (empty: $DISPLAY); empty, or what
// went wrong.
inline std::string DestroyWindowOf(pid_t pid, const std::string& display = {}) {
  const std::string xdotool = tests::FindProgram("xdotool");
  if (xdotool.empty()) return "xdotool is not installed (tools/install-deps.sh)";
  ChildSetup setup;
  setup.program = xdotool;
  setup.arguments = {"search", "--limit",   "1",          "--pid", std::to_string(pid),
                     "--name", "^Korvessa", "windowclose"};
  setup.folder = "/";
  if (!display.empty()) setup.setEnv = {"DISPLAY=" + display};
  const pid_t child = StartChild(setup);
  const std::optional<int> status = WaitForChild(child, nullptr, std::chrono::seconds(20));
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    return "xdotool windowclose failed";
  }
  return {};
}

using XWindow = unsigned long;
using XAtom = unsigned long;
using XErrorHandler = int (*)(void* display, void* event);

inline std::atomic<int> xErrors{0};
// Counts X errors instead of ending the process (Xlib's default): focusing a window that is not
// mapped yet gives BadMatch, which only means "try again".
inline int CountXError(void*, void*) {
  ++xErrors;
  return 0;
}

struct LibraryCloser {
  void operator()(void* handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

class XKeyboard {
 public:
  XKeyboard() {
    x11_.reset(dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL));
    xtst_.reset(dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL));
    if (!x11_ || !xtst_) {
      error_ = std::string("cannot load ") + (!x11_ ? "libX11.so.6" : "libXtst.so.6") +
               " (Debian: libx11-6, libxtst6): " + dlerror();
      return;
    }
    bool found = true;
    const auto load = [&](void* library, auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      if (function == nullptr) {
        found = false;
        error_ += std::string(" ") + name;
      }
    };
    load(x11_.get(), openDisplay_, "XOpenDisplay");
    load(x11_.get(), closeDisplay_, "XCloseDisplay");
    load(x11_.get(), rootWindow_, "XDefaultRootWindow");
    load(x11_.get(), internAtom_, "XInternAtom");
    load(x11_.get(), queryTree_, "XQueryTree");
    load(x11_.get(), getWindowProperty_, "XGetWindowProperty");
    load(x11_.get(), free_, "XFree");
    load(x11_.get(), setInputFocus_, "XSetInputFocus");
    load(x11_.get(), getInputFocus_, "XGetInputFocus");
    load(x11_.get(), raiseWindow_, "XRaiseWindow");
    load(x11_.get(), keysymToKeycode_, "XKeysymToKeycode");
    load(x11_.get(), sync_, "XSync");
    load(x11_.get(), setErrorHandler_, "XSetErrorHandler");
    load(xtst_.get(), queryXTest_, "XTestQueryExtension");
    load(xtst_.get(), fakeKeyEvent_, "XTestFakeKeyEvent");
    if (!found) {
      error_ = "missing X functions:" + error_;
      return;
    }
    const char* name = std::getenv("DISPLAY");
    display_ = openDisplay_(name);
    if (display_ == nullptr) {
      error_ = std::string("cannot open display ") + (name != nullptr ? name : "(DISPLAY unset)");
      return;
    }
    previousHandler_ = setErrorHandler_(CountXError);
    int event = 0, errorBase = 0, major = 0, minor = 0;
    if (!queryXTest_(display_, &event, &errorBase, &major, &minor)) {
      error_ = "the X server has no XTEST extension";
      return;
    }
    pidAtom_ = internAtom_(display_, "_NET_WM_PID", 0);
    nameAtom_ = internAtom_(display_, "_NET_WM_NAME", 0);
  }
  ~XKeyboard() {
    if (display_ != nullptr) {
      setErrorHandler_(previousHandler_);
      closeDisplay_(display_);
    }
  }
  XKeyboard(const XKeyboard&) = delete;
  XKeyboard& operator=(const XKeyboard&) = delete;

  // Empty when the display and its test extension are there; else why not.
  const std::string& Error() const { return error_; }

  // The top-level windows of process `pid` whose title starts with "Korvessa".
  std::vector<XWindow> WindowsOf(pid_t pid) {
    std::vector<XWindow> found;
    sync_(display_, 0);
    CollectWindowsOf(rootWindow_(display_), pid, found, 0);
    return found;
  }
  // Waits up to `timeout` for exactly one window of `pid`; 0 when none came.
  XWindow WaitForWindowOf(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      const std::vector<XWindow> windows = WindowsOf(pid);
      if (windows.size() == 1) return windows[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  // The window's title (_NET_WM_NAME), empty when it has none.
  std::string Title(XWindow window) {
    std::string title;
    unsigned char* data = nullptr;
    unsigned long items = 0;
    if (Property(window, nameAtom_, 8, 1024, data, items)) {
      title.assign(reinterpret_cast<const char*>(data), items);
    }
    if (data != nullptr) free_(data);
    return title;
  }

  // Raises the window and gives it the keyboard focus, waiting (up to `timeout`) until it is mapped
  // and the server reports the focus there.
  bool Focus(XWindow window, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      xErrors = 0;
      raiseWindow_(display_, window);
      setInputFocus_(display_, window, kRevertToParent, kCurrentTime);
      sync_(display_, 0);
      XWindow focused = 0;
      int revert = 0;
      getInputFocus_(display_, &focused, &revert);
      if (xErrors == 0 && focused == window) {
        // The server has moved the focus; the program learns of it from the FocusIn event, which
        // reaches it before the keys typed from now on.
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // One key pressed and released, as on the keyboard.
  bool Type(unsigned long keysym) {
    const unsigned char code = keysymToKeycode_(display_, keysym);
    if (code == 0) return false;
    fakeKeyEvent_(display_, code, 1, kCurrentTime);
    fakeKeyEvent_(display_, code, 0, kCurrentTime);
    sync_(display_, 0);
    return true;
  }
  // One key pressed and released while `modifier` (such as Control_L, 0xffe3) is held.
  bool TypeWith(unsigned long modifier, unsigned long keysym) {
    const unsigned char held = keysymToKeycode_(display_, modifier);
    const unsigned char code = keysymToKeycode_(display_, keysym);
    if (held == 0 || code == 0) return false;
    fakeKeyEvent_(display_, held, 1, kCurrentTime);
    fakeKeyEvent_(display_, code, 1, kCurrentTime);
    fakeKeyEvent_(display_, code, 0, kCurrentTime);
    fakeKeyEvent_(display_, held, 0, kCurrentTime);
    sync_(display_, 0);
    return true;
  }

 private:
  static constexpr int kRevertToParent = 2;
  static constexpr unsigned long kCurrentTime = 0;
  static constexpr XAtom kAnyPropertyType = 0;

  // Reads up to `longs` 32-bit units of the property; true when it exists in `format`.
  bool Property(XWindow window, XAtom property, int format, long longs, unsigned char*& data,
                unsigned long& items) {
    XAtom type = 0;
    int gotFormat = 0;
    unsigned long after = 0;
    xErrors = 0;
    const int status = getWindowProperty_(display_, window, property, 0, longs, 0, kAnyPropertyType,
                                          &type, &gotFormat, &items, &after, &data);
    sync_(display_, 0);  // a window that has just gone gives BadWindow: counted, not fatal
    return status == 0 && xErrors == 0 && data != nullptr && gotFormat == format && items > 0;
  }

  void CollectWindowsOf(XWindow window, pid_t pid, std::vector<XWindow>& found, int depth) {
    unsigned char* data = nullptr;
    unsigned long items = 0;
    if (Property(window, pidAtom_, 32, 1, data, items)) {
      // Format 32 properties come back as C longs.
      const auto owner = static_cast<pid_t>(*reinterpret_cast<const long*>(data));
      if (owner == pid && Title(window).rfind("Korvessa", 0) == 0) found.push_back(window);
    }
    if (data != nullptr) free_(data);
    if (depth >= 2) return;  // top-level windows, and one level down for a window manager's frame
    XWindow root = 0, parent = 0;
    XWindow* children = nullptr;
    unsigned int count = 0;
    xErrors = 0;
    const int ok = queryTree_(display_, window, &root, &parent, &children, &count);
    sync_(display_, 0);
    if (ok != 0 && xErrors == 0) {
      for (unsigned int i = 0; i < count; ++i) CollectWindowsOf(children[i], pid, found, depth + 1);
    }
    if (children != nullptr) free_(children);
  }

  Library x11_, xtst_;
  void* display_ = nullptr;
  XErrorHandler previousHandler_ = nullptr;
  XAtom pidAtom_ = 0, nameAtom_ = 0;
  std::string error_;

  void* (*openDisplay_)(const char*) = nullptr;
  int (*closeDisplay_)(void*) = nullptr;
  XWindow (*rootWindow_)(void*) = nullptr;
  XAtom (*internAtom_)(void*, const char*, int) = nullptr;
  int (*queryTree_)(void*, XWindow, XWindow*, XWindow*, XWindow**, unsigned int*) = nullptr;
  int (*getWindowProperty_)(void*, XWindow, XAtom, long, long, int, XAtom, XAtom*, int*,
                            unsigned long*, unsigned long*, unsigned char**) = nullptr;
  int (*free_)(void*) = nullptr;
  int (*setInputFocus_)(void*, XWindow, int, unsigned long) = nullptr;
  int (*getInputFocus_)(void*, XWindow*, int*) = nullptr;
  int (*raiseWindow_)(void*, XWindow) = nullptr;
  unsigned char (*keysymToKeycode_)(void*, unsigned long) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  XErrorHandler (*setErrorHandler_)(XErrorHandler) = nullptr;
  int (*queryXTest_)(void*, int*, int*, int*, int*) = nullptr;
  int (*fakeKeyEvent_)(void*, unsigned int, int, unsigned long) = nullptr;
};

}  // namespace tests::sdl
