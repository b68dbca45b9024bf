// The monitor's look in the window: the shared tables (hosts/common/monitor_look.h) applied by a
// small fragment shader in an OpenGL 3.3 core context of the window's own. Display thread. Host
// layer.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/monitor_look.h"
#include "hosts/sdl/overlay.h"

namespace hosts::sdl {

// True when an OpenGL renderer's name (GL_RENDERER) is a rasterizer on the CPU: Mesa's llvmpipe
// and softpipe, SwiftShader and the like.
bool IsSoftwareGlRenderer(const std::string& renderer);

// Asks SDL for what the look's context needs (3.3 core, 8 bits a colour, double-buffered); before
// a window for it is made, since on X the window's visual follows these. SDL_GL_ResetAttributes
// undoes it.
void SetGlAttributes();

// The GL_RENDERER of a context made on a hidden window of its own, empty with the reason in
// `error` when OpenGL 3.3 core cannot be had. For choosing a look before any window shows it.
std::string ProbeGlRenderer(std::string& error);

// The look drawn by OpenGL into a window made with SDL_WINDOW_OPENGL. It owns its context and
// every GL object, made and used on the thread that opened it.
class GlLook {
 public:
  GlLook();
  ~GlLook();
  GlLook(const GlLook&) = delete;
  GlLook& operator=(const GlLook&) = delete;

  // Makes the context on `window` (3.3 core, vertical sync where there is one), compiles the
  // shaders; false with the reason in `error`.
  bool Open(SDL_Window* window, std::string& error);
  // The GL's renderer string.
  const std::string& Renderer() const { return renderer_; }

  // The picture to show: `width` x `height` DAC indices (320 x 200 or 720 x 400) through `argb`
  // (256 colours, 0xFFRRGGBB); its glow is worked out here, on the CPU, once per picture.
  void UploadPicture(const uint8_t* indices, int width, int height, const uint32_t argb[256]);
  // Draws the look into the window's back buffer of `width` x `height` (the drawable's size),
  // the bars black, then `overlay` at (overlayX, overlayY) from the top left when it has pixels.
  void Draw(int width, int height, const OverlayImage* overlay, int overlayX, int overlayY);
  // Shows the back buffer.
  void Present();
  // The back buffer, 0xAARRGGBB from the top row down, after Draw and before Present.
  bool ReadPixels(int width, int height, std::vector<uint32_t>& pixels);
  // The look alone (no overlay) for a frame of `width` x `height`, drawn into a framebuffer of
  // its own, so that any size can be had on any screen: 0xAARRGGBB from the top row down.
  bool RenderOffscreen(int width, int height, std::vector<uint32_t>& pixels);
  // Where the picture lies in a frame of `width` x `height`.
  static PictureRect PictureIn(int width, int height);

 private:
  struct Gl;  // the entry points, loaded from the context
  // The tables for this picture size in a frame of this size, made when either changed.
  void PrepareTables(int frameWidth, int frameHeight);
  // The scan lines' light across the picture, worked out once per picture (the first pass).
  void PrepareLines();
  // The look into the bound framebuffer of `width` x `height`.
  void DrawLook(unsigned framebuffer, int width, int height);
  // The overlay's pixels at (x, y) from the top left of a framebuffer `height` rows tall.
  void DrawOverlay(int height, const OverlayImage& overlay, int x, int y);
  // `texture` made if it is 0 and bound, for texelFetch alone: nearest, no mipmaps (an integer
  // texture is incomplete otherwise).
  void MakeTexture(unsigned& texture);
  void DeleteObjects();
  bool Read(int width, int height, std::vector<uint32_t>& pixels);

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  std::unique_ptr<Gl> gl_;
  std::string renderer_;
  unsigned linesProgram_ = 0, lookProgram_ = 0, overlayProgram_ = 0;
  unsigned vertexArray_ = 0;
  unsigned source_ = 0, palette_ = 0, glowTexture_ = 0, lines_ = 0, linesFramebuffer_ = 0;
  unsigned overlayTexture_ = 0;
  std::vector<uint32_t> overlayUploaded_;  // what overlayTexture_ holds
  int overlayWidth_ = 0, overlayHeight_ = 0;
  // The tables as textures: across (first pixel, weights, glow column and weight, mask), down
  // (first line, the two profiles, glow row and weight, mask rows), and the light-to-sRGB curve.
  unsigned columnFirst_ = 0, columnWeights_ = 0, glowColumn_ = 0, glowColumnWeight_ = 0;
  unsigned maskA_ = 0, maskB_ = 0;
  unsigned rowFirst_ = 0, rowA_ = 0, rowB_ = 0, glowRow_ = 0, glowRowWeight_ = 0;
  unsigned rowMaskA_ = 0, rowMaskB_ = 0, encode_ = 0;
  unsigned offscreen_ = 0, offscreenColour_ = 0;
  int offscreenWidth_ = 0, offscreenHeight_ = 0;

  std::unique_ptr<CrtTables> tables_;
  std::unique_ptr<CrtRenderer> glowRenderer_;  // for ComputeGlow only
  CrtGlow glowCells_;
  int sourceWidth_ = 0, sourceHeight_ = 0;
  std::vector<uint8_t> indices_;
  std::vector<uint32_t> argb_ = std::vector<uint32_t>(256, 0xFF000000u);
  bool linesReady_ = false;  // lines_ holds the current picture for the current tables
  bool glowReady_ = false;
};

}  // namespace hosts::sdl
