// The window that shows the emulated screen, in either mode: the picture (320 x 200 or 720 x 400)
// at 4:3, letterboxed in black, sharp or in the monitor's look. Runs on the thread that
// initialised SDL video. Host layer.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/sdl/drawing.h"
#include "hosts/sdl/frame_exchange.h"
#include "hosts/sdl/gl_look.h"
#include "hosts/sdl/overlay.h"
#include "hosts/sdl/picture.h"

namespace hosts::sdl {

class X11;

class Presenter {
 public:
  // `x11`: the X server behind the window, null when SDL video does not run on X; it outlives
  // the presenter.
  explicit Presenter(const X11* x11 = nullptr) : x11_(x11) {}
  ~Presenter() { Close(); }
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // How the window starts.
  struct Start {
    int width = 0;  // the window's size; 0 x 0: one that fits the desktop (InitialWindowSize)
    int height = 0;
    bool fullscreen = false;  // desktop fullscreen from the start
    // kCrt: drawn through OpenGL (gl_look.h); where that cannot be had, sharp, with the reason in
    // LookProblem().
    Look look = Look::kSharp;
    int x = SDL_WINDOWPOS_CENTERED;  // where the window goes
    int y = SDL_WINDOWPOS_CENTERED;
    SDL_Rect windowed{0, 0, 0, 0};  // opened fullscreen: the place to go back to, if known
  };
  // Opens the window "Korvessa", resizable, as `start` says, showing black; the mouse pointer is
  // hidden over it. False with the reason in `error`.
  bool Open(Drawing drawing, const Start& start, std::string& error);
  bool Open(Drawing drawing, std::string& error) { return Open(drawing, Start{}, error); }
  // Closes the window; the pointer shows again.
  void Close();
  // How a presenter in this one's place would open in `look`: the window's size, place and
  // fullscreen as they are. For switching the look, which makes the window anew.
  Start Reopening(Look look) const;
  // The look the window shows.
  Look ShownLook() const { return gl_ ? Look::kCrt : Look::kSharp; }
  // Why the crt look was asked for and the window is sharp; empty when it was not.
  const std::string& LookProblem() const { return lookProblem_; }
  // The GL's renderer string while crt is shown, else empty.
  std::string GlRenderer() const { return gl_ ? gl_->Renderer() : std::string(); }

  bool IsOpen() const { return window_ != nullptr; }
  SDL_Window* Window() const { return window_.get(); }
  // Desktop fullscreen on or off. Back in a window, the window has the size and position it had.
  void ToggleFullscreen();
  // True while the window is fullscreen, however that was done.
  bool IsFullscreen() const;
  // Takes the frame's pixels, coloured through its DAC, as the picture to show.
  void Upload(const Frame& frame) {
    UploadPicture(frame.screen.data(), pc::kScreenWidth, pc::kScreenHeight, frame.dac.data());
  }
  // Takes `width` x `height` DAC indices, coloured through `dac` (768 components), as the picture.
  void UploadPicture(const uint8_t* indices, int width, int height, const uint8_t* dac);
  // The window's title.
  void SetTitle(const char* title);
  // The next Draw draws everything again (after the window was exposed, resized or reset).
  void Invalidate() { full_ = true; }
  // Draws the picture into the back buffer: nearest-neighbour to an integer multiple of its size,
  // then linear down to the 4:3 rectangle; the rest black.
  void Draw();
  // Shows the back buffer (the renderer waits for the display's vertical blank where it can).
  void Present();
  // The back buffer as 0xAARRGGBB pixels, after Draw and before Present.
  bool ReadPixels(std::vector<uint32_t>& pixels, int& width, int& height);
  // The picture as the window shows it, in its look, without the host's line over it: the 4:3
  // rectangle of the window's size, 0xAARRGGBB. The next Draw draws everything again.
  bool ReadShownPicture(std::vector<uint32_t>& pixels, int& width, int& height);
  // How the picture is drawn: the SDL renderer's name, "surface", or "opengl crt"; for messages
  // and tests.
  std::string DrawingName() const;
  // The host's line over the picture from the next Draw on, empty for none; a change draws the
  // whole window again (presenter_overlay.cpp).
  void SetOverlay(const std::string& text);

 private:
  struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  };
  struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  };
  struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
  };
  using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

  // Covers the window's display with it: through SDL where a window manager acts on that,
  // otherwise by moving and resizing the window itself; the window's place is kept to go back to.
  void EnterFullscreen();
  // Back to the window's place as it was before EnterFullscreen.
  void LeaveFullscreen();
  // SDL's renderer in vertical sync; without `acceptSoftware`, false for one that would render
  // on the CPU.
  bool OpenRenderer(bool acceptSoftware, std::string& error);
  // The window for the crt look and its GL; false with the reason in lookProblem_, nothing
  // left open.
  bool OpenGlWindow(const Start& start, int width, int height);
  // The window of the sharp look.
  bool OpenSharpWindow(const Start& start, int width, int height, std::string& error);
  // Draw through the GL.
  void DrawWithGl();
  // The streaming texture at the picture's size; false when it cannot be made.
  bool MakePictureTexture();
  // The picture at factorX x factorY its size, by nearest neighbour, in `upscaled_`.
  bool PrepareUpscaled(int factorX, int factorY);
  // Draw on the renderer: the whole window every time.
  void DrawWithRenderer();
  // Draw on the surface: the rows that changed, or everything after Invalidate.
  void DrawOnSurface();
  // The overlay's pixels for a picture at `place`, made again when its size or text changed;
  // false when there is nothing to draw.
  bool PrepareOverlay(const Placement& place);
  // The overlay over the picture just drawn, through the renderer or into the surface (whose
  // update rectangle then covers it as well).
  void DrawOverlayWithRenderer(const Placement& place);
  void DrawOverlayOnSurface(SDL_Surface* surface, const Placement& place);

  // How the window is fullscreen: not at all, by SDL through the window manager, or by our own
  // move and resize where no window manager would act on SDL's request.
  enum class Fullscreen { kOff, kBySdl, kByMoving };
  const X11* x11_;
  Fullscreen fullscreen_ = Fullscreen::kOff;
  SDL_Rect windowed_{0, 0, 0, 0};  // the window's place before it went fullscreen

  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<GlLook> gl_;                               // the crt look, or null
  std::string lookProblem_;                                  // why crt was asked for in vain
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;  // null when drawing on the surface
  TexturePtr picture_;                                       // the picture, sampled nearest
  TexturePtr upscaled_;                  // the integer multiple, sampled linearly
  bool renderTargets_ = false;           // the renderer can draw into a texture
  int pictureWidth_ = pc::kScreenWidth;  // the size of the picture shown
  int pictureHeight_ = pc::kScreenHeight;
  std::vector<uint32_t> argb_;         // the picture as uploaded
  std::vector<uint32_t> cpuUpscaled_;  // without render targets, the integer multiple is made here
  std::vector<uint8_t> uploadedIndices_;  // what argb_ was made from
  std::array<uint8_t, pc::kDacBytes> uploadedDac_{};
  SharpBilinearScaler scaler_;       // the surface's scaler
  std::vector<uint32_t> converted_;  // a surface of another pixel format is drawn via this
  // The surface is drawn only where the picture changed: source rows dirtyFirst_..dirtyLast_
  // (none when first > last), or everything when full_.
  bool full_ = true;
  int dirtyFirst_ = 0;
  int dirtyLast_ = -1;
  SDL_Surface* surface_ = nullptr;  // the surface last drawn on, to notice a new one
  SDL_Rect update_{0, 0, 0, 0};     // what Present hands to the X server
  // The host's line over the picture: its text, its pixels at the size last drawn and where.
  std::string overlayText_;
  OverlayImage overlay_;
  OverlayPlace overlayPlace_;
  bool overlayMade_ = false;   // overlay_ and overlayPlace_ are for overlayText_
  TexturePtr overlayTexture_;  // the renderer's copy of overlay_
};

}  // namespace hosts::sdl
