// The monitor's look in the window's OpenGL against the capture's CPU renderer: frames of the
// intro (the opening's noise, a picture, the torus, the credits) drawn by the shader into a
// framebuffer of its own (Mesa's llvmpipe under Xvfb, so 2160p needs no larger screen) agree with
// CrtRenderer to within 2 levels on every pixel and channel. Tests.
#include "hosts/sdl/gl_look.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hosts/common/dac_colours.h"
#include "hosts/common/monitor_look.h"
#include "hosts/virtual_time/virtual_host.h"
#include "intro/entry.h"
#include "platform/machine.h"
#include "platform/text_mode.h"
#include "platform/vga.h"

namespace {

struct TestFrame {
  std::string name;
  int width = 0, height = 0;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> dac;  // 768 six-bit components
};

// The intro's own frames, from one whole run on the virtual-time host without sound: the first
// picture held (12 s), the torus turning (62 s), the credits' text screen at the end.
const std::vector<TestFrame>& IntroFrames() {
  static const std::vector<TestFrame> frames = [] {
    std::vector<TestFrame> found;
    hosts::vt::VirtualHost host;
    host.Type("p");
    const int64_t picture = static_cast<int64_t>(12.0 * 70.086);
    const int64_t torus = static_cast<int64_t>(62.0 * 70.086);
    TestFrame credits{"Credits", pc::kTextPictureWidth, pc::kTextPictureHeight, {}, {}};
    host.onRetrace = [&](int64_t frame, int64_t, const uint8_t* screen, const uint8_t* dac) {
      for (const auto& [name, at] : {std::pair{"Picture", picture}, std::pair{"Torus", torus}}) {
        if (frame != at) continue;
        found.push_back({name, pc::kScreenWidth, pc::kScreenHeight,
                         std::vector<uint8_t>(screen, screen + pc::kScreenBytes),
                         std::vector<uint8_t>(dac, dac + pc::kDacBytes)});
      }
    };
    host.onTextScreen = [&](pc::TextUpdate, int64_t frame, const pc::TextScreen& screen,
                            const uint8_t* dac) {
      credits.indices.resize(pc::kTextPictureBytes);
      pc::RenderTextPicture(screen, frame, credits.indices.data());
      credits.dac.assign(dac, dac + pc::kDacBytes);
    };
    pc::MachineConfig config;
    config.dataDir = std::string(KORVESSA_SOURCE_DIR) + "/data";
    pc::InstallHost(&host);
    pc::RunProgram(IntroMain, config);
    pc::InstallHost(nullptr);
    found.push_back(credits);
    return found;
  }();
  return frames;
}

// Noise: every index and every DAC component drawn at random, so that no pixel repeats its
// neighbour and the lut's whole range is used.
TestFrame Noise() {
  std::mt19937 random(26);
  TestFrame noise{"Noise", pc::kScreenWidth, pc::kScreenHeight, {}, {}};
  noise.indices.resize(pc::kScreenBytes);
  for (uint8_t& index : noise.indices) index = static_cast<uint8_t>(random());
  noise.dac.resize(pc::kDacBytes);
  for (uint8_t& component : noise.dac) component = static_cast<uint8_t>(random() % 64);
  return noise;
}

class GlLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    hosts::sdl::SetGlAttributes();
    window_ = SDL_CreateWindow("look", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GL_ResetAttributes();
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    std::string error;
    look_ = std::make_unique<hosts::sdl::GlLook>();
    ASSERT_TRUE(look_->Open(window_, error)) << error;
  }
  void TearDown() override {
    look_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SDL_Window* window_ = nullptr;
  std::unique_ptr<hosts::sdl::GlLook> look_;
};

// auto asks the GL for its renderer's name; under Xvfb that is Mesa's llvmpipe, a rasterizer on
// the CPU, on which auto stays sharp.
TEST_F(GlLookTest, TheProbeNamesTheRendererAsTheLooksContextDoes) {
  std::string error;
  const std::string renderer = hosts::sdl::ProbeGlRenderer(error);
  EXPECT_EQ(renderer, look_->Renderer()) << error;
  EXPECT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
  EXPECT_TRUE(hosts::sdl::IsSoftwareGlRenderer(renderer));
}

// Every frame at 1080p and 2160p; at 4320p, where the mask is drawn, the noise and the picture.
TEST_F(GlLookTest, TheShaderAgreesWithTheCpuRendererWithinTwoLevels) {
  std::vector<TestFrame> frames = IntroFrames();
  ASSERT_EQ(frames.size(), 3u);
  frames.insert(frames.begin(), Noise());
  for (const auto& [width, height] :
       {std::pair{1920, 1080}, std::pair{3840, 2160}, std::pair{5760, 4320}}) {
    for (const TestFrame& frame : frames) {
      if (height > 2160 && frame.name != "Noise" && frame.name != "Picture") continue;
      ASSERT_FALSE(frame.indices.empty()) << frame.name;
      const hosts::DacTable lut = hosts::DacToArgb(frame.dac.data());
      const hosts::CrtTables tables(hosts::MonitorModel{}, frame.width, frame.height, width, height,
                                    1, 1, hosts::CrtTables::Channels{2, 1, 0, 255}, true);
      EXPECT_EQ(tables.MaskDrawn(), height > 2160);
      hosts::CrtRenderer renderer(tables);
      std::vector<uint32_t> expected(static_cast<size_t>(width) * height);
      hosts::CrtGlow glow;
      renderer.ComputeGlow(frame.indices.data(), frame.width, lut.data(), glow);
      renderer.RenderRowsPlain(frame.indices.data(), frame.width, lut.data(), glow,
                               reinterpret_cast<uint8_t*>(expected.data()), ptrdiff_t{width} * 4, 0,
                               height);

      look_->UploadPicture(frame.indices.data(), frame.width, frame.height, lut.data());
      std::vector<uint32_t> drawn;
      ASSERT_TRUE(look_->RenderOffscreen(width, height, drawn)) << frame.name;
      ASSERT_EQ(drawn.size(), expected.size());
      int worst = 0;
      size_t worstAt = 0, off = 0, exact = 0;
      for (size_t i = 0; i < drawn.size(); ++i) {
        int most = 0;
        for (int c = 0; c < 4; ++c) {
          const int a = static_cast<int>((drawn[i] >> (8 * c)) & 0xFF);
          const int b = static_cast<int>((expected[i] >> (8 * c)) & 0xFF);
          most = std::max(most, std::abs(a - b));
        }
        if (most > 2) ++off;
        if (most == 0) ++exact;
        if (most > worst) worst = most, worstAt = i;
      }
      EXPECT_EQ(off, 0u) << frame.name << " at " << width << " x " << height << ": worst " << worst
                         << " levels at (" << worstAt % width << ", " << worstAt / width << ")";
      // Most pixels are the same bytes: a test that only held the two within 2 would pass a
      // shader that is uniformly off by one.
      EXPECT_GT(exact, drawn.size() * 9 / 10) << frame.name << " at " << width << " x " << height;
    }
  }
}

}  // namespace
