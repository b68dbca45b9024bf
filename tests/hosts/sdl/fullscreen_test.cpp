// Fullscreen and back on an X server of the test's own, with a window manager (openbox) and with
// none: while fullscreen the window covers the screen and the screen shows the 4:3 picture
// letterboxed to the screen's size; back in a window it has exactly the size and position it had
// before, and shows the picture for that size. What the screen shows is read from the X server
// itself, not from SDL, which may believe a size the window does not have. Tests.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_fixture.h"
#include "hosts/sdl/picture.h"
#include "platform/vga.h"
#include "pty_session.h"
#include "support/programs.h"
#include "support/temp_dir.h"

// Last: Xlib's macros (None, Success, Bool) would clash with names in the headers above.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The private server's screen: 5:4, so that the 4:3 picture has bars above and below.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// Where and how large the window is put before going fullscreen: not where it opened, so that a
// window put back at its opening place or size is caught.
constexpr int kWindowX = 130;
constexpr int kWindowY = 90;
constexpr int kWindowWidth = 720;
constexpr int kWindowHeight = 560;
// The picture's one colour: DAC entry 1 at (63, 42, 21), widened to 8 bits.
constexpr uint32_t kPictureRgb = 0xFFAA55;
// How long the X server and the window manager are given to do what is asked.
constexpr auto kSettle = 10s;

// The few Xlib calls the test makes on a connection of its own, taken from the libX11 that SDL
// loads (the test links no X library).
class XProbe {
 public:
  explicit XProbe(const std::string& display) {
    library_ = dlopen("libX11.so.6", RTLD_LAZY);
    if (library_ == nullptr) return;
    open_ = Lookup<decltype(&XOpenDisplay)>("XOpenDisplay");
    close_ = Lookup<decltype(&XCloseDisplay)>("XCloseDisplay");
    attributes_ = Lookup<decltype(&XGetWindowAttributes)>("XGetWindowAttributes");
    translate_ = Lookup<decltype(&XTranslateCoordinates)>("XTranslateCoordinates");
    image_ = Lookup<decltype(&XGetImage)>("XGetImage");
    atom_ = Lookup<decltype(&XInternAtom)>("XInternAtom");
    property_ = Lookup<decltype(&XGetWindowProperty)>("XGetWindowProperty");
    free_ = Lookup<decltype(&XFree)>("XFree");
    sync_ = Lookup<decltype(&XSync)>("XSync");
    if (open_ == nullptr || close_ == nullptr || attributes_ == nullptr || translate_ == nullptr ||
        image_ == nullptr || atom_ == nullptr || property_ == nullptr || free_ == nullptr ||
        sync_ == nullptr) {
      return;
    }
    display_ = open_(display.c_str());
    if (display_ != nullptr) root_ = DefaultRootWindow(display_);
  }
  ~XProbe() {
    if (display_ != nullptr) close_(display_);
    if (library_ != nullptr) dlclose(library_);
  }
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  bool Connected() const { return display_ != nullptr; }

  // True once a window manager has announced itself on the root window (EWMH's check window).
  bool WindowManagerRunning() {
    sync_(display_, False);
    const Atom check = atom_(display_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool found = property_(display_, root_, check, 0, 1, False, XA_WINDOW, &type, &format,
                                 &items, &after, &data) == Success &&
                       items == 1;
    if (data != nullptr) free_(data);
    return found;
  }

  // True when the window manager has put `window` in its fullscreen state (EWMH's _NET_WM_STATE).
  bool ManagerHasItFullscreen(Window window) {
    sync_(display_, False);
    const Atom state = atom_(display_, "_NET_WM_STATE", False);
    const Atom fullscreen = atom_(display_, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (property_(display_, window, state, 0, 64, False, XA_ATOM, &type, &format, &items, &after,
                  &data) == Success &&
        format == 32 && data != nullptr) {
      const auto* atoms = reinterpret_cast<const unsigned long*>(data);  // Xlib's 32-bit items
      for (unsigned long i = 0; i < items; ++i) found = found || atoms[i] == fullscreen;
    }
    if (data != nullptr) free_(data);
    return found;
  }

  // Where `window`'s inside is on the screen and how large it is, as the server has it.
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
  };
  std::optional<Geometry> WindowGeometry(Window window) {
    sync_(display_, False);
    XWindowAttributes attributes{};
    if (attributes_(display_, window, &attributes) == 0) return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = None;
    if (translate_(display_, window, root_, 0, 0, &x, &y, &child) == 0) return std::nullopt;
    return Geometry{x, y, attributes.width, attributes.height};
  }

  // The screen as shown, 0xRRGGBB, row after row; empty when it cannot be read.
  std::vector<uint32_t> Screen(int width, int height) {
    sync_(display_, False);
    std::vector<uint32_t> pixels;
    XImage* image = image_(display_, root_, 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    if (image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->blue_mask == 0xFF) {
      pixels.resize(static_cast<size_t>(width) * height);
      for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
        for (int x = 0; x < width; ++x)
          pixels[static_cast<size_t>(y) * width + x] = row[x] & 0xFFFFFF;
      }
    }
    image->f.destroy_image(image);
    return pixels;
  }

 private:
  template <typename F>
  F Lookup(const char* name) {
    return reinterpret_cast<F>(dlsym(library_, name));
  }

  void* library_ = nullptr;
  Display* display_ = nullptr;
  Window root_ = None;
  decltype(&XOpenDisplay) open_ = nullptr;
  decltype(&XCloseDisplay) close_ = nullptr;
  decltype(&XGetWindowAttributes) attributes_ = nullptr;
  decltype(&XTranslateCoordinates) translate_ = nullptr;
  decltype(&XGetImage) image_ = nullptr;
  decltype(&XInternAtom) atom_ = nullptr;
  decltype(&XGetWindowProperty) property_ = nullptr;
  decltype(&XFree) free_ = nullptr;
  decltype(&XSync) sync_ = nullptr;
};

using Geometry = XProbe::Geometry;

void PrintTo(const Geometry& g, std::ostream* out) {
  *out << g.width << "x" << g.height << " at " << g.x << "," << g.y;
}
std::string Describe(const std::optional<Geometry>& g) {
  if (!g) return "no geometry";
  std::ostringstream out;
  PrintTo(*g, &out);
  return out.str();
}

// Xvfb of the test's own and, when asked, openbox on it; both ended by their pids.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(bool windowManager) {
    const std::string xvfb = tests::FindProgram("Xvfb");
    if (xvfb.empty()) {
      failure_ = "Xvfb is not installed";
      return;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    tests::sdl::ChildSetup setup;
    setup.program = xvfb;
    setup.folder = "/";
    // -displayfd: the server chooses a free display number and writes it once it accepts
    // connections.
    setup.arguments = {"-displayfd",
                       "1",
                       "-nolisten",
                       "tcp",
                       "-screen",
                       "0",
                       std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"};
    setup.stdoutFd = ready[1];
    server_ = tests::sdl::StartChild(setup);
    close(ready[1]);
    std::string number;
    tests::sdl::ReadUntil(ready[0], "\n", 20s, number);
    close(ready[0]);
    if (number.empty() || number.back() != '\n') {
      failure_ = "Xvfb gave no display number";
      return;
    }
    display_ = ":" + number.substr(0, number.size() - 1);
    probe_ = std::make_unique<XProbe>(display_);
    if (!probe_->Connected()) {
      failure_ = "cannot connect to " + display_;
      return;
    }
    if (!windowManager) return;
    const std::string openbox = tests::FindProgram("openbox");
    if (openbox.empty()) {
      failure_ = "openbox is not installed (Debian's openbox package)";
      return;
    }
    setup = {};
    setup.program = openbox;
    setup.folder = home_.Path().string();
    setup.arguments = {"--sm-disable"};
    // Its settings and cache in the test's folder, not the user's.
    setup.setEnv = {"DISPLAY=" + display_, "HOME=" + home_.Path().string(),
                    "XDG_CONFIG_HOME=" + (home_.Path() / "config").string(),
                    "XDG_CACHE_HOME=" + (home_.Path() / "cache").string()};
    setup.unsetEnv = {"XAUTHORITY", "SESSION_MANAGER"};
    manager_ = tests::sdl::StartChild(setup);
    const Clock::time_point until = Clock::now() + 20s;
    while (!probe_->WindowManagerRunning()) {
      if (Clock::now() >= until) {
        failure_ = "openbox did not start on " + display_;
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  ~PrivateDisplay() {
    probe_.reset();  // before the server goes: a lost connection ends a process in Xlib
    End(manager_);
    End(server_);
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // The server dies at once: an Xlib call blocked on it fails, and the host ends the process.
  void KillServer() {
    if (server_ > 0) kill(server_, SIGKILL);
  }
  // Why the display is not there, empty when it is.
  const std::string& Failure() const { return failure_; }
  const std::string& Name() const { return display_; }
  XProbe& Probe() { return *probe_; }

 private:
  static void End(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!tests::sdl::WaitForChild(pid, nullptr, 10s)) kill(pid, SIGKILL);
    pid = -1;
  }

  tests::TempDir home_;
  pid_t server_ = -1;
  pid_t manager_ = -1;
  std::string display_;
  std::string failure_;
  std::unique_ptr<XProbe> probe_;
};

// Fails a test that makes no progress for a minute: SDL waits without limit for some answers of
// the X server and the window manager (a window's mapping), so a case that hangs there would
// otherwise hold the whole test binary until CTest's timeout. It ends the test's X server, which
// makes the blocked call fail and the host end the process with the display's code.
class Watchdog {
 public:
  explicit Watchdog(PrivateDisplay& display)
      : thread_([this, &display] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, 60s, [this] { return done_; })) {
            std::fprintf(stderr, "fullscreen test: no end after 60 s; ending its X server\n");
            display.KillServer();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;  // last: it uses the members above
};

struct FullscreenCase {
  const char* name;
  bool windowManager;
  hosts::sdl::Drawing drawing;
};

void PrintTo(const FullscreenCase& c, std::ostream* out) { *out << c.name; }

// An environment variable set for the test and put back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class FullscreenTest : public tests::sdl::SdlHostTest,
                       public ::testing::WithParamInterface<FullscreenCase> {
 protected:
  void SetUp() override {
    SdlHostTest::SetUp();
    ASSERT_EQ(display_.Failure(), "");
    // SDL reads the display's name when its video starts, which each host does anew.
    env_.push_back(std::make_unique<ScopedEnv>("DISPLAY", display_.Name().c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XAUTHORITY", nullptr));
    env_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", nullptr));
    env_.push_back(std::make_unique<ScopedEnv>("SDL_VIDEODRIVER", nullptr));
  }
  // Makes the host with `options` (the case's drawing), in mode 13h with every pixel in colour 1,
  // and lets it open its window.
  void OpenWindow(hosts::sdl::SdlHost::Options options = {}) {
    options.drawing = GetParam().drawing;
    MakeHost(options);
    ASSERT_TRUE(host_->Ready());
    pc::BiosSetVideoMode(pc::kBiosMode13h);
    std::memset(pc::ScreenMemory(), 1, pc::kScreenBytes);
    pc::PortOut(pc::kDacWriteIndexPort, 1);
    for (uint8_t c : {63, 42, 21}) pc::PortOut(pc::kDacDataPort, c);
    host_->PumpDisplay();
    ASSERT_NE(host_->Window(), nullptr);
    host_->Retrace(1, pc::ScreenMemory(), pc::DacState());
    host_->PumpDisplay();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(host_->Window(), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    window_ = info.info.x11.window;
  }
  void TearDown() override {
    SdlHostTest::TearDown();  // the host's connection closes before the server goes
    env_.clear();
  }

  // Pumps the host's display until `done` holds or the time allowed has passed; `done`'s answer.
  template <typename Done>
  bool PumpUntil(Done done) {
    const Clock::time_point until = Clock::now() + kSettle;
    for (;;) {
      host_->PumpDisplay();
      if (done()) return true;
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(10ms);
    }
  }

  void PressF11() {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_F11;
    e.key.keysym.mod = KMOD_NONE;
    e.key.windowID = host_->WindowId();
    SDL_PushEvent(&e);
    host_->PumpDisplay();
  }

  std::optional<Geometry> XGeometry() { return display_.Probe().WindowGeometry(window_); }
  Geometry SdlGeometry() {
    Geometry g;
    SDL_GetWindowPosition(host_->Window(), &g.x, &g.y);
    SDL_GetWindowSize(host_->Window(), &g.width, &g.height);
    return g;
  }

  // Empty when the screen shows, in `area`, the 4:3 picture in its colour with black bars around
  // it; otherwise the first few pixels that differ.
  std::string ScreenShowsPicture(const Geometry& area) {
    const std::vector<uint32_t> screen = display_.Probe().Screen(kScreenWidth, kScreenHeight);
    if (screen.empty()) return "the screen cannot be read";
    const hosts::sdl::Placement place = hosts::sdl::PlacePicture(area.width, area.height);
    std::ostringstream wrong;
    int count = 0;
    for (int y = 0; y < area.height; ++y) {
      for (int x = 0; x < area.width; ++x) {
        const int sx = area.x + x;
        const int sy = area.y + y;
        if (sx < 0 || sy < 0 || sx >= kScreenWidth || sy >= kScreenHeight) continue;
        const bool inside =
            x >= place.x && x < place.x + place.width && y >= place.y && y < place.y + place.height;
        const uint32_t want = inside ? kPictureRgb : 0;
        const uint32_t got = screen[static_cast<size_t>(sy) * kScreenWidth + sx];
        if (got != want && count++ < 4) {
          wrong << " screen " << sx << "," << sy << " is " << std::hex << got << " not " << want
                << std::dec << ";";
        }
      }
    }
    if (count > 0) wrong << " " << count << " pixels wrong";
    return wrong.str();
  }

  // Waits until the window covers the screen, showing the picture letterboxed to the screen's size.
  void ExpectFullscreen() {
    const Geometry screen{0, 0, kScreenWidth, kScreenHeight};
    std::optional<Geometry> full;
    EXPECT_TRUE(PumpUntil([&] { return (full = XGeometry()) && *full == screen; }))
        << "fullscreen window: " << Describe(full);
    std::string shown;
    EXPECT_TRUE(PumpUntil([&] { return (shown = ScreenShowsPicture(screen)).empty(); })) << shown;
    EXPECT_TRUE(host_->Fullscreen());
    // A window manager's own fullscreen, which puts the window above its panels.
    if (GetParam().windowManager) {
      EXPECT_TRUE(display_.Probe().ManagerHasItFullscreen(window_));
    }
  }
  // Waits until the window is back at `place` as the X server and SDL see it, showing the picture
  // for that size.
  void ExpectWindowAt(const Geometry& place) {
    std::optional<Geometry> now;
    EXPECT_TRUE(PumpUntil([&] { return (now = XGeometry()) && *now == place; }))
        << "back in a window: " << Describe(now) << ", wanted " << Describe(place);
    EXPECT_TRUE(PumpUntil([&] { return SdlGeometry() == place; }))
        << "SDL's window: " << Describe(SdlGeometry()) << ", wanted " << Describe(place);
    std::string shown;
    EXPECT_TRUE(PumpUntil([&] { return (shown = ScreenShowsPicture(place)).empty(); })) << shown;
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(host_->CaptureWindow(pixels, w, h));
    EXPECT_EQ(w, place.width);
    EXPECT_EQ(h, place.height);
    EXPECT_FALSE(host_->Fullscreen());
    EXPECT_FALSE(display_.Probe().ManagerHasItFullscreen(window_));
  }
  // The window's place once the X server reports the same size twice in a row, of `width` x
  // `height`; nothing when it does not settle there.
  std::optional<Geometry> Settled(int width, int height) {
    std::optional<Geometry> last;
    std::optional<Geometry> settled;
    PumpUntil([&] {
      const std::optional<Geometry> now = XGeometry();
      if (now && last && *now == *last && now->width == width && now->height == height) {
        settled = now;
      }
      last = now;
      return settled.has_value();
    });
    if (!settled)
      ADD_FAILURE() << "the window did not settle at " << width << "x" << height << ": "
                    << Describe(last);
    return settled;
  }

  PrivateDisplay display_{GetParam().windowManager};
  Watchdog watchdog_{display_};  // ends before the display does
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  Window window_ = None;
};

TEST_P(FullscreenTest, CoversTheScreenLetterboxedAndTogglesBackToTheExactWindow) {
  OpenWindow();
  // The window where the user may have put it.
  SDL_SetWindowSize(host_->Window(), kWindowWidth, kWindowHeight);
  SDL_SetWindowPosition(host_->Window(), kWindowX, kWindowY);
  const std::optional<Geometry> before = Settled(kWindowWidth, kWindowHeight);
  ASSERT_TRUE(before);
  ExpectWindowAt(*before);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    PressF11();
    ExpectFullscreen();
    PressF11();
    ExpectWindowAt(*before);
  }
}

TEST_P(FullscreenTest, OpensFullscreenWhenAskedAndTogglesToTheWindowSizeAsked) {
  hosts::sdl::SdlHost::Options options;
  options.fullscreen = true;
  options.windowWidth = 800;
  options.windowHeight = 600;
  OpenWindow(options);
  ExpectFullscreen();
  PressF11();
  const std::optional<Geometry> window = Settled(800, 600);
  ASSERT_TRUE(window);
  ExpectWindowAt(*window);
  PressF11();
  ExpectFullscreen();
  PressF11();
  ExpectWindowAt(*window);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, FullscreenTest,
    ::testing::Values(FullscreenCase{"NoWindowManager", false, hosts::sdl::Drawing::kSurface},
                      FullscreenCase{"NoWindowManagerRenderer", false,
                                     hosts::sdl::Drawing::kRenderer},
                      FullscreenCase{"Openbox", true, hosts::sdl::Drawing::kSurface},
                      FullscreenCase{"OpenboxRenderer", true, hosts::sdl::Drawing::kRenderer}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
