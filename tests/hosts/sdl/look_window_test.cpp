// The window's two looks: crt drawn through OpenGL shows what the CPU renderer makes of the same
// picture, with the host's line over it and never in the look's screenshot; F10 makes the window
// anew in the other look in its place; auto stays sharp on a rasterizer on the CPU; without
// OpenGL, crt is sharp with one line saying why. The host is driven on the test's thread. Tests.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host_fixture.h"
#include "hosts/common/dac_colours.h"
#include "hosts/common/monitor_look.h"
#include "hosts/sdl/drawing.h"
#include "hosts/sdl/picture.h"
#include "platform/vga.h"
#include "support/png_read.h"
#include "support/temp_dir.h"

namespace {

using hosts::Look;
using hosts::sdl::LookChoice;

struct ChoiceCase {
  const char* name;
  LookChoice choice;
  int pictureHeight;
  const char* renderer;  // "" for no OpenGL
  Look look;
};

class ChooseLookTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseLookTest, Chooses) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(hosts::sdl::ChooseLook(c.choice, c.pictureHeight, c.renderer), c.look);
}

constexpr const char* kRadeon = "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)";
constexpr const char* kLlvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
INSTANTIATE_TEST_SUITE_P(
    Choices, ChooseLookTest,
    ::testing::Values(
        ChoiceCase{"AutoBelow1200Rows", LookChoice::kAuto, 1199, kRadeon, Look::kSharp},
        ChoiceCase{"AutoAt1200Rows", LookChoice::kAuto, 1200, kRadeon, Look::kCrt},
        ChoiceCase{"AutoAt2160pOnLlvmpipe", LookChoice::kAuto, 2160, kLlvmpipe, Look::kSharp},
        ChoiceCase{"AutoOnSoftpipe", LookChoice::kAuto, 2160, "softpipe", Look::kSharp},
        ChoiceCase{"AutoOnSwiftShader", LookChoice::kAuto, 2160, "Google SwiftShader (Vulkan 1.3)",
                   Look::kSharp},
        ChoiceCase{"AutoWithoutOpenGl", LookChoice::kAuto, 2160, "", Look::kSharp},
        ChoiceCase{"CrtAnywhere", LookChoice::kCrt, 600, "", Look::kCrt},
        ChoiceCase{"SharpAnywhere", LookChoice::kSharp, 2160, kRadeon, Look::kSharp}),
    [](const auto& test) { return std::string(test.param.name); });

// A picture of random indices through a random DAC, in screen memory and the DAC.
void DrawNoise() {
  std::mt19937 random(7);
  uint8_t* screen = pc::ScreenMemory();
  for (size_t i = 0; i < pc::kScreenBytes; ++i) screen[i] = static_cast<uint8_t>(random());
  pc::PortOut(pc::kDacWriteIndexPort, 0);
  for (size_t i = 0; i < pc::kDacBytes; ++i) {
    pc::PortOut(pc::kDacDataPort, static_cast<uint8_t>(random() % 64));
  }
}

// The crt look of screen memory through the DAC for a frame of width x height, 0xFFRRGGBB.
std::vector<uint32_t> CpuLook(int width, int height) {
  const hosts::CrtTables tables(hosts::MonitorModel{}, pc::kScreenWidth, pc::kScreenHeight, width,
                                height, 1, 1, hosts::CrtTables::Channels{2, 1, 0, 255}, true);
  hosts::CrtRenderer renderer(tables);
  const hosts::DacTable lut = hosts::DacToArgb(pc::DacState());
  std::vector<uint32_t> frame(static_cast<size_t>(width) * height);
  renderer.Render(pc::ScreenMemory(), pc::kScreenWidth, lut.data(),
                  reinterpret_cast<uint8_t*>(frame.data()), ptrdiff_t{width} * 4);
  return frame;
}

// Pixels that differ by more than `levels` in any channel.
size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int levels) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t count = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      const int d =
          static_cast<int>((a[i] >> (8 * c)) & 0xFF) - static_cast<int>((b[i] >> (8 * c)) & 0xFF);
      if (d > levels || d < -levels) {
        ++count;
        break;
      }
    }
  }
  return count;
}

class LookWindowTest : public tests::sdl::SdlHostTest {
 protected:
  void TearDown() override {
    SdlHostTest::TearDown();
    if (errors_ != nullptr) std::fclose(errors_);
    unsetenv("SDL_OPENGL_LIBRARY");
  }
  // A host whose window opens at width x height in `look`, showing noise in mode 13h; the host's
  // error lines go to a file that Errors() reads.
  void Open(LookChoice look, int width, int height) {
    errors_ = std::tmpfile();
    ASSERT_NE(errors_, nullptr);
    hosts::sdl::SdlHost::Options options;
    options.look = look;
    options.windowWidth = width;
    options.windowHeight = height;
    options.errorFd = fileno(errors_);
    options.screenshotFolder = folder_.Path().string();
    MakeHost(options);
    pc::BiosSetVideoMode(pc::kBiosMode13h);
    DrawNoise();
    host_->Retrace(1, pc::ScreenMemory(), pc::DacState());
    host_->PumpDisplay();
    ASSERT_NE(host_->Window(), nullptr);
  }
  void Press(SDL_Keycode key, uint16_t mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    host_->PumpDisplay();  // the key
    host_->PumpDisplay();  // what it asked for
  }
  std::vector<uint32_t> Capture(int& w, int& h) {
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(host_->CaptureWindow(pixels, w, h));
    return pixels;
  }
  std::string Errors() {
    std::fflush(errors_);
    std::rewind(errors_);
    std::string text;
    for (int c = std::fgetc(errors_); c != EOF; c = std::fgetc(errors_))
      text += static_cast<char>(c);
    return text;
  }

  tests::TempDir folder_;
  std::FILE* errors_ = nullptr;
};

// The window in crt is the CPU renderer's frame at its size; the host's line lies over it, in the
// picture's top left corner, and the look's screenshot (Shift+F12) holds the picture without it.
TEST_F(LookWindowTest, CrtShowsTheCpuRenderersFrameWithTheLineOverIt) {
  Open(LookChoice::kCrt, 800, 600);
  EXPECT_EQ(host_->ShownLook(), Look::kCrt);
  EXPECT_EQ(host_->DrawingName(), "opengl crt");
  int w = 0, h = 0;
  const std::vector<uint32_t> plain = Capture(w, h);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  const std::vector<uint32_t> expected = CpuLook(w, h);
  EXPECT_EQ(Differing(plain, expected, 2), 0u);

  Press(SDLK_MINUS, KMOD_LCTRL);  // "volume 90%" over the picture
  ASSERT_EQ(host_->OverlayLine(), "volume 90%");
  const std::vector<uint32_t> lined = Capture(w, h);
  const hosts::PictureRect p = hosts::FitPicture(w, h, 1, 1);
  size_t inside = 0, outside = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (lined[static_cast<size_t>(y) * w + x] == plain[static_cast<size_t>(y) * w + x]) continue;
      const bool corner =
          x >= p.left && x < p.left + p.width / 2 && y >= p.top && y < p.top + p.height / 8;
      ++(corner ? inside : outside);
    }
  }
  EXPECT_GT(inside, 500u) << "the line is not over the picture";
  EXPECT_EQ(outside, 0u);

  Press(SDLK_F12, KMOD_LSHIFT);
  const std::filesystem::path shot = folder_.Path() / "korvessa-0001-crt.png";
  EXPECT_EQ(host_->OverlayLine(), "screenshot saved: " + shot.string());
  int sw = 0, sh = 0;
  const std::vector<uint8_t> rgb = tests::ReadPng(shot, sw, sh);
  ASSERT_EQ(sw, p.width);
  ASSERT_EQ(sh, p.height);
  std::vector<uint32_t> saved(rgb.size() / 3), picture;
  for (size_t i = 0; i < saved.size(); ++i) {
    saved[i] =
        0xFF000000u | uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
  }
  for (int y = p.top; y < p.top + p.height; ++y) {
    picture.insert(picture.end(), expected.begin() + static_cast<ptrdiff_t>(y) * w + p.left,
                   expected.begin() + static_cast<ptrdiff_t>(y) * w + p.left + p.width);
  }
  EXPECT_EQ(Differing(saved, picture, 2), 0u) << "the shot is not the look's picture alone";
}

// F10 makes the window anew in the other look, at its size; back in sharp it is today's picture
// byte for byte. A press seen again by the new window does not switch back.
TEST_F(LookWindowTest, F10SwitchesTheLookAndBack) {
  Open(LookChoice::kSharp, 800, 600);
  EXPECT_EQ(host_->ShownLook(), Look::kSharp);
  const std::string drawing = host_->DrawingName();
  int w = 0, h = 0;
  const std::vector<uint32_t> sharp = Capture(w, h);

  Press(SDLK_F10);
  EXPECT_EQ(host_->ShownLook(), Look::kCrt);
  EXPECT_EQ(host_->OverlayLine(), "look: crt (F10: sharp)");
  Press(SDLK_F10);  // at once: the same press, as a new window is told of a key held down
  EXPECT_EQ(host_->ShownLook(), Look::kCrt);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // the message's time
  host_->PumpDisplay();
  const std::vector<uint32_t> crt = Capture(w, h);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  EXPECT_EQ(Differing(crt, CpuLook(w, h), 2), 0u);

  Press(SDLK_F10);
  EXPECT_EQ(host_->ShownLook(), Look::kSharp);
  EXPECT_EQ(host_->DrawingName(), drawing);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  host_->PumpDisplay();
  EXPECT_TRUE(Capture(w, h) == sharp) << "sharp is not as it was";
  EXPECT_EQ(Errors(), "korvessa: look: crt (F10: sharp)\nkorvessa: look: sharp (F10: crt)\n");
}

// auto chooses crt only on a graphics processor: under Xvfb the GL is llvmpipe, so a picture of
// 1,200 rows, where the lines would show, stays sharp.
TEST_F(LookWindowTest, AutoIsSharpOnARasterizerOnTheCpu) {
  Open(LookChoice::kAuto, 1600, 1200);
  EXPECT_EQ(host_->ShownLook(), Look::kSharp);
  EXPECT_EQ(Errors(), "");
}

// Where no OpenGL can be had (here: SDL told to load a GL library that is not there), crt is the
// sharp look with one line saying why; F10 tries again and says so on the picture.
TEST_F(LookWindowTest, CrtWithoutOpenGlIsSharpWithOneLine) {
  setenv("SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1", 1);
  Open(LookChoice::kCrt, 800, 600);
  EXPECT_EQ(host_->ShownLook(), Look::kSharp);
  int w = 0, h = 0;
  const std::vector<uint32_t> shown = Capture(w, h);
  host_->Retrace(2, pc::ScreenMemory(), pc::DacState());
  host_->PumpDisplay();
  const std::string errors = Errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(errors.rfind("korvessa: the crt look needs OpenGL 3.3, so the window stays sharp: ", 0),
            0u)
      << errors;
  EXPECT_NE(errors.find("/nonexistent/libGL.so.1"), std::string::npos) << errors;

  // The window is drawn as --look sharp draws it, and shows the picture.
  EXPECT_NE(host_->DrawingName(), "opengl crt");
  const hosts::sdl::Placement place = hosts::sdl::PlacePicture(w, h);
  size_t lit = 0;
  for (int x = place.x; x < place.x + place.width; ++x) {
    lit += (shown[static_cast<size_t>(h / 2) * w + x] & 0xFFFFFFu) != 0;
  }
  EXPECT_GT(lit, static_cast<size_t>(place.width) / 2);

  Press(SDLK_F10);  // sharp is shown, so F10 asks for crt again
  EXPECT_EQ(host_->ShownLook(), Look::kSharp);
  EXPECT_EQ(host_->OverlayLine().rfind("the crt look needs OpenGL 3.3", 0), 0u)
      << host_->OverlayLine();
}

}  // namespace
