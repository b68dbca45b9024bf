// The window on a real display: one window through both video modes, showing screen memory (mode
// 13h) or the text screen (the font's rendering, with its blink and cursor) through the DAC at 4:3
// with sharp-bilinear scaling and black bars; it takes keys and saves screenshots. The host is
// driven directly on the test's thread. Tests.
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "host_fixture.h"
#include "hosts/sdl/picture.h"
#include "platform/console.h"
#include "platform/text_mode.h"
#include "platform/vga.h"
#include "support/png_read.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A picture in which every pixel differs from its neighbours (so any smear or misplaced seam
// shows), with a block of colour 1 = (21, 42, 63) to check the widening exactly.
void DrawTestPicture() {
  uint8_t* screen = pc::ScreenMemory();
  uint32_t state = 12345;
  for (size_t i = 0; i < pc::kScreenBytes; ++i) {
    state = state * 1103515245u + 12345u;
    screen[i] = static_cast<uint8_t>(2 + (state >> 16) % 254);
  }
  for (int y = 80; y < 100; ++y) {
    for (int x = 100; x < 120; ++x) screen[y * 320 + x] = 1;
  }
  pc::PortOut(pc::kDacWriteIndexPort, 0);
  for (int entry = 0; entry < 256; ++entry) {
    const int rgb[3] = {entry * 7 % 64, entry * 29 % 64, entry * 45 % 64};
    for (int c = 0; c < 3; ++c) pc::PortOut(pc::kDacDataPort, static_cast<uint8_t>(rgb[c]));
  }
  pc::PortOut(pc::kDacWriteIndexPort, 1);
  for (uint8_t c : {21, 42, 63}) pc::PortOut(pc::kDacDataPort, c);
}

// 8-bit colour of a DAC component, as a VGA's DAC drives it: 0..63 over the whole range.
int Widen(int c) { return (c * 255 + 31) / 63; }

// The frame through the DAC, 0xFFRRGGBB, computed here from screen memory and the DAC.
std::vector<uint32_t> ExpectedFrame() {
  std::vector<uint32_t> pixels(pc::kScreenBytes);
  const uint8_t* dac = pc::DacState();
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t* e = dac + pc::ScreenMemory()[i] * 3;
    pixels[i] = 0xFF000000u | Widen(e[0]) << 16 | Widen(e[1]) << 8 | Widen(e[2]);
  }
  return pixels;
}

int Channel(uint32_t argb, int shift) { return static_cast<int>(argb >> shift & 0xFF); }

// Sharp bilinear, written out: the picture (of the placement's source size) enlarged by whole
// factors with nearest neighbour, then sampled linearly at the centres of the target's pixels.
struct Reference {
  const std::vector<uint32_t>& frame;
  hosts::sdl::Placement place;

  // Position in the enlarged picture of the centre of target pixel `i` of `size`, and the two
  // enlarged pixels it lies between, with the weight of the second.
  static void Sample(int i, int size, int enlarged, int& a, int& b, double& t) {
    double u = (i + 0.5) * enlarged / size - 0.5;
    u = std::clamp(u, 0.0, enlarged - 1.0);
    a = static_cast<int>(std::floor(u));
    b = std::min(a + 1, enlarged - 1);
    t = u - a;
  }
  double At(int x, int y, int shift) const {
    int xa, xb, ya, yb;
    double tx, ty;
    Sample(x, place.width, place.factorX * place.sourceWidth, xa, xb, tx);
    Sample(y, place.height, place.factorY * place.sourceHeight, ya, yb, ty);
    auto src = [&](int ex, int ey) {
      return Channel(frame[(ey / place.factorY) * place.sourceWidth + ex / place.factorX], shift);
    };
    const double top = src(xa, ya) * (1 - tx) + src(xb, ya) * tx;
    const double bottom = src(xa, yb) * (1 - tx) + src(xb, yb) * tx;
    return top * (1 - ty) + bottom * ty;
  }
};

class WindowTest : public tests::sdl::SdlHostTest {
 protected:
  void SetUp() override {
    SdlHostTest::SetUp();
    MakeHost(Options());
  }
  virtual hosts::sdl::SdlHost::Options Options() { return {}; }
  // Switches to mode 13h and lets the display thread open the window.
  void EnterMode13h() {
    pc::BiosSetVideoMode(pc::kBiosMode13h);
    host_->PumpDisplay();
    ASSERT_NE(host_->Window(), nullptr);
  }
  // Resizes the window and waits until its pixels have that size.
  void Resize(int width, int height) {
    SDL_SetWindowSize(host_->Window(), width, height);
    const auto end = Clock::now() + std::chrono::seconds(5);
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    while (Clock::now() < end) {
      host_->PumpDisplay();
      if (host_->CaptureWindow(pixels, w, h) && w == width && h == height) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "window stayed " << w << "x" << h << ", wanted " << width << "x" << height;
  }
  // The screen as it is now, handed over at a retrace, and drawn.
  void ShowRetrace() {
    host_->Retrace(++frame_, pc::ScreenMemory(), pc::DacState());
    host_->PumpDisplay();
  }
  // The window's pixels, checked against sharp bilinear from screen memory through the DAC.
  void ExpectWindowShowsTheScreen(int width, int height) {
    ExpectWindowShows(ExpectedFrame(), 320, 200, width, height);
    if (HasFailure()) return;
    // The middle of the block of colour 1 is exactly (85, 170, 255).
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(host_->CaptureWindow(pixels, w, h));
    const hosts::sdl::Placement place = hosts::sdl::PlacePicture(w, h);
    const int cx = place.x + (110 * place.width) / 320;
    const int cy = place.y + (90 * place.height) / 200;
    EXPECT_EQ(pixels[static_cast<size_t>(cy) * w + cx], 0xFF55AAFFu);
  }
  // The window's pixels, checked against sharp bilinear from `frame` (0xFFRRGGBB, `sourceWidth` x
  // `sourceHeight`).
  void ExpectWindowShows(const std::vector<uint32_t>& frame, int sourceWidth, int sourceHeight,
                         int width, int height) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(host_->CaptureWindow(pixels, w, h));
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    const hosts::sdl::Placement place = hosts::sdl::PlacePicture(w, h, sourceWidth, sourceHeight);
    const Reference reference{frame, place};
    // GPUs and SDL's software scaler weigh with a few bits of fraction (Mesa is within 1, SDL's
    // software renderer within 4): allow that much. Plain bilinear, which smears, is off by more
    // than 100 on this picture.
    constexpr int kTolerance = 6;
    int worst = 0;
    int bars = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t got = pixels[static_cast<size_t>(y) * w + x];
        const bool inside =
            x >= place.x && x < place.x + place.width && y >= place.y && y < place.y + place.height;
        if (!inside) {
          if ((got & 0xFFFFFF) != 0 && bars++ < 5) {
            ADD_FAILURE() << "bar not black at " << x << "," << y;
          }
          continue;
        }
        for (int shift : {16, 8, 0}) {
          const double want = reference.At(x - place.x, y - place.y, shift);
          const int diff = static_cast<int>(std::lround(std::abs(Channel(got, shift) - want)));
          worst = std::max(worst, diff);
          if (diff > kTolerance) {
            FAIL() << "pixel " << x << "," << y << " channel " << shift << ": "
                   << Channel(got, shift) << " where sharp bilinear gives " << want;
          }
        }
      }
    }
    RecordProperty("worst_difference", worst);
    RecordProperty("drawing", host_->DrawingName());
  }
  int64_t frame_ = 0;
};

TEST_F(WindowTest, OneWindowOpensOnTheTextScreenAndStaysThroughModeSwitches) {
  EXPECT_EQ(host_->Window(), nullptr);
  host_->PumpDisplay();  // in text mode, as the machine starts
  SDL_Window* window = host_->Window();
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "Korvessa");
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 960);  // the Xvfb screen is 1280 x 1024
  EXPECT_EQ(h, 720);
  EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  const uint32_t id = host_->WindowId();
  EXPECT_EQ(id, SDL_GetWindowID(window));
  RecordProperty("drawing", host_->DrawingName());

  EXPECT_EQ(host_->ShownTextFrame(), -1);  // nothing written yet

  for (int round = 0; round < 2; ++round) {
    pc::ConsoleTextMode();
    pc::ConsoleWrite("text");
    host_->PumpDisplay();
    EXPECT_EQ(host_->Window(), window);
    EXPECT_EQ(host_->WindowId(), id);
    EXPECT_GE(host_->ShownTextFrame(), 0);
    pc::BiosSetVideoMode(pc::kBiosMode13h);
    host_->PumpDisplay();
    EXPECT_EQ(host_->Window(), window);
    EXPECT_EQ(host_->WindowId(), id);
    EXPECT_EQ(host_->ShownTextFrame(), -1);
  }
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

// A text screen with every character, the sixteen foregrounds on several backgrounds, a blinking
// line, line-drawing characters side by side and the cursor in the middle of the screen.
pc::TextScreen TestTextScreen() {
  pc::TextScreen screen;
  for (size_t cell = 0; cell < pc::kTextMemoryBytes / 2; ++cell) {
    screen.memory[cell * 2] = static_cast<uint8_t>(cell % 256);
    screen.memory[cell * 2 + 1] = static_cast<uint8_t>((cell / 7) % 128);
  }
  for (int column = 0; column < pc::kTextColumns; ++column) {
    const size_t cell = static_cast<size_t>(20 * pc::kTextColumns + column) * 2;
    screen.memory[cell] = static_cast<uint8_t>('A' + column % 26);
    screen.memory[cell + 1] = 0x8E;                     // blinking yellow on black
    screen.memory[cell + pc::kTextColumns * 2] = 0xC4;  // a horizontal line across row 21
    screen.memory[cell + pc::kTextColumns * 2 + 1] = 0x1F;
  }
  screen.cursorRow = 12;
  screen.cursorColumn = 40;
  screen.attributePalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                             0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  return screen;
}

// The text mode's DAC: its 64 colours, then the rest of a DAC as a program may leave it.
std::vector<uint8_t> TextDac() {
  std::vector<uint8_t> dac(pc::kDacBytes, 0);
  std::memcpy(dac.data(), pc::TextModeDacColours(), 64 * 3);
  return dac;
}

// The text screen as the card shows it at `frame`, 0xFFRRGGBB, 720 x 400.
std::vector<uint32_t> ExpectedText(const pc::TextScreen& screen, int64_t frame,
                                   const std::vector<uint8_t>& dac) {
  std::vector<uint8_t> indices(pc::kTextPictureBytes);
  pc::RenderTextPicture(screen, frame, indices.data());
  std::vector<uint32_t> pixels(indices.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t* e = dac.data() + indices[i] * 3;
    pixels[i] = 0xFF000000u | Widen(e[0]) << 16 | Widen(e[1]) << 8 | Widen(e[2]);
  }
  return pixels;
}

struct ScaleCase {
  const char* name;
  int width, height;
  hosts::sdl::Drawing drawing;
};

class ScaledWindowTest : public WindowTest, public ::testing::WithParamInterface<ScaleCase> {
 protected:
  hosts::sdl::SdlHost::Options Options() override {
    hosts::sdl::SdlHost::Options options;
    options.drawing = GetParam().drawing;
    return options;
  }
};

TEST_P(ScaledWindowTest, ShowsTheRetraceFrameAtFourByThreeSharpAndLetterboxed) {
  const ScaleCase& c = GetParam();
  EnterMode13h();
  Resize(c.width, c.height);
  DrawTestPicture();
  ShowRetrace();
  // Screen memory changes after the retrace are not shown until the next one.
  pc::ScreenMemory()[0] ^= 0xFF;
  host_->PumpDisplay();
  pc::ScreenMemory()[0] ^= 0xFF;
  ExpectWindowShowsTheScreen(c.width, c.height);
}

TEST_P(ScaledWindowTest, ABandOfChangedRowsIsShownWithItsSeams) {
  const ScaleCase& c = GetParam();
  EnterMode13h();
  Resize(c.width, c.height);
  DrawTestPicture();
  ShowRetrace();
  // Rows 37 to 61 change, as under a moving object; the rows around them stay.
  for (int y = 37; y <= 61; ++y) {
    for (int x = 0; x < 320; ++x) pc::ScreenMemory()[y * 320 + x] ^= 0x55;
  }
  ShowRetrace();
  ExpectWindowShowsTheScreen(c.width, c.height);
}

TEST_P(ScaledWindowTest, ShowsTheTextScreenAsTheFontDrawsItAtFourByThree) {
  const ScaleCase& c = GetParam();
  host_->PumpDisplay();
  Resize(c.width, c.height);
  const pc::TextScreen screen = TestTextScreen();
  const std::vector<uint8_t> dac = TextDac();
  // Mode 13h first: the text picture replaces a picture of the other size.
  EnterMode13h();
  DrawTestPicture();
  ShowRetrace();
  pc::BiosSetVideoMode(pc::kBiosTextMode);
  host_->TextScreenUpdated(pc::TextUpdate::kChanged, 0, screen, dac.data());
  host_->PumpDisplay();
  const int64_t frame = host_->ShownTextFrame();
  ASSERT_GE(frame, 0);
  ExpectWindowShows(ExpectedText(screen, frame, dac), pc::kTextPictureWidth, pc::kTextPictureHeight,
                    c.width, c.height);
}

std::vector<ScaleCase> ScaleCases() {
  const ScaleCase sizes[] = {{"Default", 960, 720, {}},
                             {"Pillarboxed", 1000, 600, {}},
                             {"Letterboxed", 640, 700, {}},
                             {"Odd", 1001, 777, {}},
                             {"IntegerFiveBySix", 1600, 1200, {}}};
  std::vector<ScaleCase> cases;
  for (hosts::sdl::Drawing drawing :
       {hosts::sdl::Drawing::kRenderer, hosts::sdl::Drawing::kSurface}) {
    for (ScaleCase c : sizes) {
      c.drawing = drawing;
      cases.push_back(c);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ScaledWindowTest, ::testing::ValuesIn(ScaleCases()), [](const auto& test) {
      return std::string(test.param.name) +
             (test.param.drawing == hosts::sdl::Drawing::kRenderer ? "Renderer" : "Surface");
    });

TEST_F(WindowTest, WindowKeysReachTheKeyboardBufferInOrder) {
  EnterMode13h();
  auto keyDown = [](SDL_Keycode key, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = 0;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  };
  auto text = [](const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
    SDL_PushEvent(&e);
  };
  text("p");
  keyDown(SDLK_LEFT, KMOD_NONE);
  keyDown(SDLK_ESCAPE, KMOD_NONE);
  keyDown(SDLK_RETURN, KMOD_LALT);  // the host's own: fullscreen, no character
  keyDown(SDLK_RETURN, KMOD_NONE);
  text("Q");
  host_->PumpDisplay();
  std::string keys;
  while (pc::KeyPressed()) keys += static_cast<char>(pc::ReadKey());
  EXPECT_EQ(keys, "p\x1b\rQ");
}

TEST_F(WindowTest, AltEnterAndF11ToggleDesktopFullscreen) {
  EnterMode13h();
  auto press = [&](SDL_Keycode key, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    host_->PumpDisplay();
    // Without a window manager (as under xvfb-run) the host itself covers the screen, and SDL's
    // fullscreen flag stays off.
    return host_->Fullscreen();
  };
  EXPECT_TRUE(press(SDLK_RETURN, KMOD_RALT));
  EXPECT_FALSE(press(SDLK_F11, KMOD_NONE));
  EXPECT_TRUE(press(SDLK_F11, KMOD_NONE));
  EXPECT_FALSE(press(SDLK_KP_ENTER, KMOD_LALT));
  EXPECT_FALSE(pc::KeyPressed());
}

using tests::ReadPng;

TEST_F(WindowTest, F12SavesTheScreenAsAPngWithExactColoursAndNeverOverwrites) {
  const tests::TempDir folder;  // the working folder, where screenshots go
  folder.Write("korvessa-0001.png", "not ours");
  EnterMode13h();
  DrawTestPicture();
  ShowRetrace();
  SDL_Event f12{};
  f12.type = SDL_KEYDOWN;
  f12.key.keysym.sym = SDLK_F12;
  SDL_PushEvent(&f12);
  host_->PumpDisplay();
  SDL_PushEvent(&f12);
  host_->PumpDisplay();

  EXPECT_EQ(tests::ReadFile(folder.Path() / "korvessa-0001.png"), "not ours");
  const std::vector<uint32_t> frame = ExpectedFrame();
  for (const char* name : {"korvessa-0002.png", "korvessa-0003.png"}) {
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = ReadPng(folder.Path() / name, w, h);
    ASSERT_FALSE(rgb.empty()) << name;
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    size_t wrong = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
      const uint32_t got = 0xFF000000u | rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
      wrong += got != frame[i];
    }
    EXPECT_EQ(wrong, 0u) << name;
    EXPECT_EQ(rgb[(90 * 320 + 110) * 3 + 0], 85);
    EXPECT_EQ(rgb[(90 * 320 + 110) * 3 + 1], 170);
    EXPECT_EQ(rgb[(90 * 320 + 110) * 3 + 2], 255);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "korvessa-0004.png"));
}

// The host's line (here the volume's) shows over the picture in the window, near its top left,
// and goes after its two seconds; a screenshot taken meanwhile holds the emulated picture alone,
// in both its files.
TEST_F(WindowTest, TheHostsLineShowsOverThePictureButNeverInAScreenshot) {
  const tests::TempDir folder;
  EnterMode13h();
  Resize(960, 720);
  DrawTestPicture();
  ShowRetrace();
  std::vector<uint32_t> plain, lined;
  int w = 0, h = 0;
  ASSERT_TRUE(host_->CaptureWindow(plain, w, h));
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_MINUS;
  key.key.keysym.mod = KMOD_LCTRL;
  SDL_PushEvent(&key);
  host_->PumpDisplay();
  EXPECT_EQ(host_->OverlayLine(), "volume 90%");
  ASSERT_TRUE(host_->CaptureWindow(lined, w, h));
  ASSERT_EQ(lined.size(), plain.size());
  // The line's band covers some of the picture's top left corner, and nothing else changed.
  const hosts::sdl::Placement place = hosts::sdl::PlacePicture(w, h);
  size_t inside = 0, outside = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (lined[y * w + x] == plain[y * w + x]) continue;
      const bool corner = x >= place.x && x < place.x + place.width / 2 && y >= place.y &&
                          y < place.y + place.height / 8;
      ++(corner ? inside : outside);
    }
  }
  EXPECT_GT(inside, 1000u) << "the line is not over the picture";
  EXPECT_EQ(outside, 0u);

  SDL_Event f12{};
  f12.type = SDL_KEYDOWN;
  f12.key.keysym.sym = SDLK_F12;
  SDL_PushEvent(&f12);
  host_->PumpDisplay();
  const std::string shot = (folder.Path() / "korvessa-0001.png").string();
  EXPECT_EQ(host_->OverlayLine(),
            "screenshot saved: ./korvessa-0001.png and korvessa-0001-4x3.png");
  const std::vector<uint32_t> frame = ExpectedFrame();
  int sw = 0, sh = 0;
  const std::vector<uint8_t> raw = ReadPng(shot, sw, sh);
  ASSERT_EQ(sw, 320);
  ASSERT_EQ(sh, 200);
  const std::vector<uint8_t> monitor = ReadPng(folder.Path() / "korvessa-0001-4x3.png", sw, sh);
  ASSERT_EQ(sw, 1600);
  ASSERT_EQ(sh, 1200);
  size_t wrongRaw = 0, wrongMonitor = 0;
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      const size_t at = (static_cast<size_t>(y) * 1600 + x) * 3;
      const uint32_t got = 0xFF000000u | monitor[at] << 16 | monitor[at + 1] << 8 | monitor[at + 2];
      wrongMonitor += got != frame[(y / 6) * 320 + x / 5];
    }
  }
  for (size_t i = 0; i < frame.size(); ++i) {
    const uint32_t got = 0xFF000000u | raw[i * 3] << 16 | raw[i * 3 + 1] << 8 | raw[i * 3 + 2];
    wrongRaw += got != frame[i];
  }
  EXPECT_EQ(wrongRaw, 0u);
  EXPECT_EQ(wrongMonitor, 0u);

  // Two seconds on, the line has gone and the window shows the picture as before.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  host_->PumpDisplay();
  EXPECT_EQ(host_->OverlayLine(), "");
  ASSERT_TRUE(host_->CaptureWindow(lined, w, h));
  EXPECT_TRUE(lined == plain) << "the line left a mark";
}

// Paused, the picture says so for as long as the pause lasts, over any message's two seconds.
TEST_F(WindowTest, WhilePausedThePictureSaysSo) {
  EnterMode13h();
  DrawTestPicture();
  ShowRetrace();
  const auto press = [&](SDL_Keycode key, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    host_->PumpDisplay();
  };
  std::vector<uint32_t> plain, paused;
  int w = 0, h = 0;
  ASSERT_TRUE(host_->CaptureWindow(plain, w, h));
  press(SDLK_PAUSE, KMOD_NONE);
  EXPECT_TRUE(host_->Paused());
  EXPECT_EQ(host_->OverlayLine(), "paused");
  ASSERT_TRUE(host_->CaptureWindow(paused, w, h));
  EXPECT_FALSE(paused == plain) << "nothing on the picture says paused";
  press(SDLK_MINUS, KMOD_LCTRL);  // a message stands over it for its time
  EXPECT_EQ(host_->OverlayLine(), "volume 90%");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  host_->PumpDisplay();
  EXPECT_EQ(host_->OverlayLine(), "paused");
  press(SDLK_p, KMOD_RCTRL);
  EXPECT_FALSE(host_->Paused());
  EXPECT_EQ(host_->OverlayLine(), "");
  ASSERT_TRUE(host_->CaptureWindow(paused, w, h));
  EXPECT_TRUE(paused == plain) << "the line stayed after the pause";
  EXPECT_FALSE(pc::KeyPressed()) << "a pause key reached the program";
}

// A PNG's pixels as 0xFFRRGGBB.
std::vector<uint32_t> PngPixels(const std::filesystem::path& path, int& w, int& h) {
  const std::vector<uint8_t> rgb = ReadPng(path, w, h);
  std::vector<uint32_t> pixels(rgb.size() / 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = 0xFF000000u | rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
  }
  return pixels;
}

TEST_F(WindowTest, F12InTextModeSavesTheTextPictureAtSevenHundredTwentyByFourHundred) {
  const tests::TempDir folder;
  const pc::TextScreen screen = TestTextScreen();
  const std::vector<uint8_t> dac = TextDac();
  host_->TextScreenUpdated(pc::TextUpdate::kChanged, 0, screen, dac.data());
  host_->PumpDisplay();
  SDL_Event f12{};
  f12.type = SDL_KEYDOWN;
  f12.key.keysym.sym = SDLK_F12;
  SDL_PushEvent(&f12);
  host_->PumpDisplay();
  const int64_t frame = host_->ShownTextFrame();
  int w = 0, h = 0;
  const std::vector<uint32_t> saved = PngPixels(folder.Path() / "korvessa-0001.png", w, h);
  ASSERT_EQ(w, 720);
  ASSERT_EQ(h, 400);
  // The picture may have taken blink or cursor steps between the screenshot and the frame the
  // window last showed, either way round (a slow build runs them far apart): it is the text
  // picture in one of the phases of a whole blink period around that frame.
  size_t wrong = saved.size();
  for (int64_t at = std::max<int64_t>(frame - 2 * pc::kBlinkFrames, 0);
       at <= frame + 2 * pc::kBlinkFrames && wrong != 0; at += pc::kCursorBlinkFrames / 2) {
    const std::vector<uint32_t> expected = ExpectedText(screen, at, dac);
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) differing += saved[i] != expected[i];
    wrong = std::min(wrong, differing);
  }
  EXPECT_EQ(wrong, 0u) << "near frame " << frame;
}

// The pixel of the window at the middle of text picture dot (x, y).
uint32_t WindowDot(hosts::sdl::SdlHost& host, int x, int y) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!host.CaptureWindow(pixels, w, h)) return 0;
  const hosts::sdl::Placement place = hosts::sdl::PlacePicture(w, h, 720, 400);
  const int px = place.x + static_cast<int>((x + 0.5) * place.width / 720);
  const int py = place.y + static_cast<int>((y + 0.5) * place.height / 400);
  return pixels[static_cast<size_t>(py) * w + px];
}

TEST_F(WindowTest, BlinkAndCursorStepByTheClockWithoutTheProgram) {
  const pc::TextScreen screen = TestTextScreen();
  const std::vector<uint8_t> dac = TextDac();
  host_->TextScreenUpdated(pc::TextUpdate::kKeyRead, 0, screen, dac.data());
  // A dot of the cursor's underline and one of a blinking character, each one that its phases
  // colour differently, as the window shows them while nobody writes: the picture must pass
  // through every phase of both, each as the font draws it for that frame.
  const auto differing = [&](int row, int64_t a, int64_t b, int& x, int& y) {
    const std::vector<uint32_t> first = ExpectedText(screen, a, dac);
    const std::vector<uint32_t> second = ExpectedText(screen, b, dac);
    for (size_t i = static_cast<size_t>(row) * 16 * 720; i < (row + 1) * 16 * 720u; ++i) {
      if (first[i] != second[i]) {
        x = static_cast<int>(i % 720);
        y = static_cast<int>(i / 720);
        return true;
      }
    }
    return false;
  };
  int cursorX = 0, cursorY = 0, blinkX = 0, blinkY = 0;
  // Frames 0 and 8: the cursor on and off, the blink the same; 0 and 16: the blink differs.
  ASSERT_TRUE(differing(12, 0, 8, cursorX, cursorY));
  ASSERT_TRUE(differing(20, 0, 16, blinkX, blinkY));
  bool cursorSeen[2] = {false, false};
  bool blinkSeen[2] = {false, false};
  const auto end = Clock::now() + std::chrono::seconds(10);  // about 1.5 s are needed
  while (Clock::now() < end && !(cursorSeen[0] && cursorSeen[1] && blinkSeen[0] && blinkSeen[1])) {
    host_->PumpDisplay();
    const int64_t frame = host_->ShownTextFrame();
    ASSERT_GE(frame, 0);
    const std::vector<uint32_t> expected = ExpectedText(screen, frame, dac);
    const uint32_t cursor = WindowDot(*host_, cursorX, cursorY);
    const uint32_t blink = WindowDot(*host_, blinkX, blinkY);
    if (host_->ShownTextFrame() != frame) continue;  // it stepped while being read back
    ASSERT_EQ(cursor, expected[cursorY * 720 + cursorX]) << "frame " << frame;
    ASSERT_EQ(blink, expected[blinkY * 720 + blinkX]) << "frame " << frame;
    cursorSeen[(frame / pc::kCursorBlinkFrames) % 2] = true;
    blinkSeen[(frame / pc::kBlinkFrames) % 2] = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(cursorSeen[0] && cursorSeen[1]) << "the cursor did not blink";
  EXPECT_TRUE(blinkSeen[0] && blinkSeen[1]) << "the characters did not blink";
}

}  // namespace
