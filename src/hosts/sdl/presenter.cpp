// The window through SDL's renderer, or through our own scaler on the window's surface where the
// renderer would only be a software rasterizer. Host layer.
#include "hosts/sdl/presenter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "hosts/common/dac_colours.h"
#include "hosts/sdl/x11.h"

namespace hosts::sdl {
namespace {

constexpr const char* kTitle = "Korvessa";
constexpr unsigned kGlRenderer = 0x1F01;  // glGetString(GL_RENDERER)

// True when the renderer draws with the CPU: SDL's own software renderer, or OpenGL on a software
// rasterizer (Mesa's llvmpipe, as on a virtual X server). Drawing 70 frames a second that way
// costs a core or more; the surface does the same in a few per cent.
bool RendersInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  const std::string name = info.name;
  if (name.rfind("opengl", 0) != 0 || SDL_GL_GetCurrentContext() == nullptr) return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* text = getString != nullptr ? getString(kGlRenderer) : nullptr;
  if (text == nullptr) return false;
  const std::string gl = reinterpret_cast<const char*>(text);
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
    if (gl.find(soft) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

Look ChooseLook(LookChoice choice, int pictureHeight, const std::string& glRenderer) {
  if (choice != LookChoice::kAuto) return choice == LookChoice::kCrt ? Look::kCrt : Look::kSharp;
  // Three device rows a scan line hold its profile (MonitorModel::minScanLinePixels).
  const MonitorModel model;
  const bool linesShow = pictureHeight >= model.minScanLinePixels * model.scanLines;
  return linesShow && !glRenderer.empty() && !IsSoftwareGlRenderer(glRenderer) ? Look::kCrt
                                                                               : Look::kSharp;
}

bool Presenter::Open(Drawing drawing, const Start& start, std::string& error) {
  if (IsOpen()) return true;
  SDL_Rect usable{0, 0, 960, 768};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  WindowSize size = InitialWindowSize(usable.w, usable.h);
  if (start.width > 0 && start.height > 0) size = WindowSize{start.width, start.height};
  lookProblem_.clear();
  if (start.look != Look::kCrt || !OpenGlWindow(start, size.width, size.height)) {
    if (!OpenSharpWindow(start, size.width, size.height, error)) return false;
    if (drawing != Drawing::kSurface && !OpenRenderer(drawing == Drawing::kRenderer, error)) {
      if (drawing == Drawing::kRenderer) {
        Close();
        return false;
      }
    }
    if (!renderer_) {
      // The window's own surface, in shared memory with the X server, not a texture of a
      // renderer.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      if (SDL_GetWindowSurface(window_.get()) == nullptr) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        Close();
        return false;
      }
    }
  }
  // Black, as screen memory of zeros through a DAC of zeros shows.
  argb_.assign(static_cast<size_t>(pictureWidth_) * pictureHeight_, 0xFF000000u);
  uploadedIndices_.assign(argb_.size(), 0);
  uploadedDac_.fill(0);
  full_ = true;
  if (picture_) SDL_UpdateTexture(picture_.get(), nullptr, argb_.data(), pictureWidth_ * 4);
  SDL_ShowCursor(SDL_DISABLE);  // SDL hides it only while it is over our window
  SDL_StartTextInput();
  fullscreen_ = Fullscreen::kOff;
  if (start.fullscreen) {
    EnterFullscreen();
    if (start.windowed.w > 0 && start.windowed.h > 0) windowed_ = start.windowed;
  }
  return true;
}

bool Presenter::OpenSharpWindow(const Start& start, int width, int height, std::string& error) {
  window_.reset(
      SDL_CreateWindow(kTitle, start.x, start.y, width, height,
                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN));
  if (!window_) {
    error = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_.get(), kMinimumWindowWidth, kMinimumWindowHeight);
  return true;
}

bool Presenter::OpenGlWindow(const Start& start, int width, int height) {
  SetGlAttributes();  // the window's visual follows them
  window_.reset(SDL_CreateWindow(
      kTitle, start.x, start.y, width, height,
      SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN));
  SDL_GL_ResetAttributes();
  if (!window_) {
    lookProblem_ = std::string("no OpenGL for the window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_.get(), kMinimumWindowWidth, kMinimumWindowHeight);
  gl_ = std::make_unique<GlLook>();
  if (!gl_->Open(window_.get(), lookProblem_)) {
    gl_.reset();
    window_.reset();
    return false;
  }
  return true;
}

bool Presenter::OpenRenderer(bool acceptSoftware, std::string& error) {
  // Vertical sync keeps a frame from tearing; the program's clock does not depend on it, since
  // the program runs on its own thread.
  renderer_.reset(
      SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
  if (!renderer_ && acceptSoftware) {
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_PRESENTVSYNC));
  }
  if (!renderer_ && acceptSoftware) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
  if (!renderer_) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  if (!acceptSoftware && RendersInSoftware(renderer_.get())) {
    renderer_.reset();
    return false;
  }
  renderTargets_ = SDL_RenderTargetSupported(renderer_.get()) == SDL_TRUE;
  if (!MakePictureTexture()) {
    error = std::string("cannot make the picture texture: ") + SDL_GetError();
    renderer_.reset();
    return false;
  }
  return true;
}

bool Presenter::MakePictureTexture() {
  picture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                   SDL_TEXTUREACCESS_STREAMING, pictureWidth_, pictureHeight_));
  if (!picture_) return false;
  SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(picture_.get(), SDL_BLENDMODE_NONE);
  return true;
}

void Presenter::SetTitle(const char* title) {
  if (window_) SDL_SetWindowTitle(window_.get(), title);
}

void Presenter::Close() {
  if (!window_) return;
  overlayTexture_.reset();
  overlayMade_ = false;
  upscaled_.reset();
  picture_.reset();
  renderer_.reset();
  gl_.reset();  // its context before its window
  window_.reset();
  fullscreen_ = Fullscreen::kOff;
  scaler_ = SharpBilinearScaler{};
  surface_ = nullptr;
  full_ = true;
  dirtyFirst_ = 0;
  dirtyLast_ = -1;
  SDL_ShowCursor(SDL_ENABLE);
}

Presenter::Start Presenter::Reopening(Look look) const {
  Start start;
  start.look = look;
  if (!window_) return start;
  start.fullscreen = IsFullscreen();
  if (start.fullscreen) {
    start.width = windowed_.w;
    start.height = windowed_.h;
    start.x = windowed_.x;
    start.y = windowed_.y;
    start.windowed = windowed_;
  } else {
    SDL_GetWindowSize(window_.get(), &start.width, &start.height);
    SDL_GetWindowPosition(window_.get(), &start.x, &start.y);
  }
  return start;
}

void Presenter::ToggleFullscreen() {
  if (!window_) return;
  if (IsFullscreen()) {
    LeaveFullscreen();
  } else {
    fullscreen_ = Fullscreen::kOff;
    EnterFullscreen();
  }
  full_ = true;
}

bool Presenter::IsFullscreen() const {
  if (!window_ || fullscreen_ == Fullscreen::kOff) return false;
  // The window manager may have taken the window out of fullscreen by a key of its own.
  if (fullscreen_ == Fullscreen::kBySdl) {
    return (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
           SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  return true;
}

void Presenter::EnterFullscreen() {
  SDL_Window* window = window_.get();
  SDL_GetWindowPosition(window, &windowed_.x, &windowed_.y);
  SDL_GetWindowSize(window, &windowed_.w, &windowed_.h);
  // On other video drivers than X the compositor does it itself.
  if (x11_ == nullptr || x11_->ManagerMakesFullscreen(window)) {
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
      fullscreen_ = Fullscreen::kBySdl;
    }
    return;
  }
  // Without a window manager SDL's request reaches nobody, yet SDL would draw for the screen's
  // size in the window's: the window is put over the whole display instead, as an X server with
  // no manager does at once what it is asked.
  SDL_Rect bounds{0, 0, 0, 0};
  const int index = SDL_GetWindowDisplayIndex(window);
  if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds) != 0 || bounds.w <= 0) return;
  SDL_SetWindowPosition(window, bounds.x, bounds.y);
  SDL_SetWindowSize(window, bounds.w, bounds.h);
  SDL_RaiseWindow(window);
  fullscreen_ = Fullscreen::kByMoving;
}

void Presenter::LeaveFullscreen() {
  SDL_Window* window = window_.get();
  const Fullscreen was = fullscreen_;
  fullscreen_ = Fullscreen::kOff;
  if (was == Fullscreen::kBySdl) {
    // The manager puts the window back where SDL tells it, which is where it was.
    SDL_SetWindowFullscreen(window, 0);
    return;
  }
  SDL_SetWindowSize(window, windowed_.w, windowed_.h);
  SDL_SetWindowPosition(window, windowed_.x, windowed_.y);
}

void Presenter::UploadPicture(const uint8_t* picture, int width, int height, const uint8_t* dac) {
  if (!window_) return;
  if (gl_) {
    pictureWidth_ = width;
    pictureHeight_ = height;
    gl_->UploadPicture(picture, width, height, DacToArgb(dac).data());
    return;
  }
  const size_t size = static_cast<size_t>(width) * height;
  if (width != pictureWidth_ || height != pictureHeight_ || argb_.size() != size) {
    // A mode switch: everything is drawn anew at the other size.
    pictureWidth_ = width;
    pictureHeight_ = height;
    argb_.assign(size, 0);
    uploadedIndices_.assign(size, 0);
    uploadedDac_.fill(0);
    upscaled_.reset();
    if (renderer_) MakePictureTexture();
    full_ = true;
    dirtyFirst_ = 0;
    dirtyLast_ = -1;
  }
  const DacTable colours = DacToArgb(dac);
  const bool sameColours =
      full_ ? false : std::memcmp(dac, uploadedDac_.data(), pc::kDacBytes) == 0;
  // Scenes that move something over a still background change a band of rows, not the picture,
  // and a blinking cursor two lines of one text row; with the same colours only the rows whose
  // indices changed need converting.
  for (int y = 0; y < height; ++y) {
    const size_t at = static_cast<size_t>(y) * width;
    const uint8_t* indices = picture + at;
    if (sameColours && std::memcmp(indices, uploadedIndices_.data() + at, width) == 0) continue;
    uint32_t* row = argb_.data() + at;
    bool changed = false;
    for (int x = 0; x < width; ++x) {
      const uint32_t colour = colours[indices[x]];
      changed = changed || colour != row[x];
      row[x] = colour;
    }
    if (!changed) continue;
    dirtyFirst_ = dirtyFirst_ <= dirtyLast_ ? std::min(dirtyFirst_, y) : y;
    dirtyLast_ = std::max(dirtyLast_, y);
  }
  std::memcpy(uploadedIndices_.data(), picture, size);
  std::memcpy(uploadedDac_.data(), dac, pc::kDacBytes);
  if (picture_) SDL_UpdateTexture(picture_.get(), nullptr, argb_.data(), width * 4);
}

bool Presenter::PrepareUpscaled(int factorX, int factorY) {
  const int width = pictureWidth_ * factorX;
  const int height = pictureHeight_ * factorY;
  int textureWidth = 0;
  int textureHeight = 0;
  if (upscaled_) SDL_QueryTexture(upscaled_.get(), nullptr, nullptr, &textureWidth, &textureHeight);
  if (textureWidth != width || textureHeight != height) {
    upscaled_.reset(SDL_CreateTexture(
        renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
        renderTargets_ ? SDL_TEXTUREACCESS_TARGET : SDL_TEXTUREACCESS_STREAMING, width, height));
    if (!upscaled_) return false;
    SDL_SetTextureScaleMode(upscaled_.get(), SDL_ScaleModeLinear);
    SDL_SetTextureBlendMode(upscaled_.get(), SDL_BLENDMODE_NONE);
  }
  // Made again at every draw: a texture that is a render target may lose its contents when the
  // graphics device is reset.
  if (renderTargets_) {
    SDL_SetRenderTarget(renderer_.get(), upscaled_.get());
    SDL_RenderCopy(renderer_.get(), picture_.get(), nullptr, nullptr);
    SDL_SetRenderTarget(renderer_.get(), nullptr);
  } else {
    cpuUpscaled_.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      const uint32_t* source = argb_.data() + static_cast<size_t>(y / factorY) * pictureWidth_;
      uint32_t* row = cpuUpscaled_.data() + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) row[x] = source[x / factorX];
    }
    SDL_UpdateTexture(upscaled_.get(), nullptr, cpuUpscaled_.data(), width * 4);
  }
  return true;
}

void Presenter::Draw() {
  if (gl_) {
    DrawWithGl();
  } else if (renderer_) {
    DrawWithRenderer();
  } else if (window_) {
    DrawOnSurface();
  }
}

void Presenter::DrawWithRenderer() {
  int outputWidth = 0;
  int outputHeight = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &outputWidth, &outputHeight);
  const Placement place = PlacePicture(outputWidth, outputHeight, pictureWidth_, pictureHeight_);
  SDL_Texture* source = picture_.get();
  if (place.width > 0 && !IsIntegerScale(place)) {
    // Sharp bilinear: blending happens only across the seams between the enlarged pixels, so
    // edges stay crisp at any size while rows and columns keep even widths.
    if (PrepareUpscaled(place.factorX, place.factorY)) source = upscaled_.get();
  }
  SDL_SetRenderTarget(renderer_.get(), nullptr);
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  if (place.width > 0) {
    const SDL_Rect target{place.x, place.y, place.width, place.height};
    SDL_RenderCopy(renderer_.get(), source, nullptr, &target);
    DrawOverlayWithRenderer(place);
  }
}

void Presenter::DrawWithGl() {
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(window_.get(), &width, &height);
  const PictureRect p = GlLook::PictureIn(width, height);
  Placement place;
  place.x = p.left;
  place.y = p.top;
  place.width = p.width;
  place.height = p.height;
  const bool line = PrepareOverlay(place);
  gl_->Draw(width, height, line ? &overlay_ : nullptr, overlayPlace_.x, overlayPlace_.y);
}

void Presenter::DrawOnSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_.get());  // a new one after a resize
  update_ = SDL_Rect{0, 0, 0, 0};
  if (surface == nullptr) return;
  const Placement place = PlacePicture(surface->w, surface->h, pictureWidth_, pictureHeight_);
  const Placement& prepared = scaler_.Prepared();
  if (surface != surface_ || place.width != prepared.width || place.height != prepared.height ||
      place.x != prepared.x || place.y != prepared.y || place.sourceWidth != prepared.sourceWidth ||
      place.sourceHeight != prepared.sourceHeight) {
    surface_ = surface;
    if (place.width > 0) scaler_.Prepare(place);
    full_ = true;
  }
  if (!full_ && dirtyFirst_ > dirtyLast_) return;
  int firstRow = 0;
  int lastRow = pictureHeight_ - 1;
  if (full_) {
    // The bars around the picture.
    const SDL_Rect bars[4] = {
        {0, 0, surface->w, place.y},
        {0, place.y + place.height, surface->w, surface->h - place.y - place.height},
        {0, place.y, place.x, place.height},
        {place.x + place.width, place.y, surface->w - place.x - place.width, place.height}};
    const uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
    }
    update_ = SDL_Rect{0, 0, surface->w, surface->h};
  } else {
    firstRow = dirtyFirst_;
    lastRow = dirtyLast_;
  }
  full_ = false;
  dirtyFirst_ = 0;
  dirtyLast_ = -1;
  if (place.width == 0) return;

  const uint32_t format = surface->format->format;
  std::pair<int, int> written{0, -1};
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  if (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) {
    written = scaler_.ScaleRows(argb_.data(), static_cast<uint32_t*>(surface->pixels),
                                surface->pitch / 4, firstRow, lastRow);
  } else {
    // Another pixel layout: scale into a buffer of our own and let SDL convert the rows.
    converted_.resize(static_cast<size_t>(surface->w) * surface->h);
    written = scaler_.ScaleRows(argb_.data(), converted_.data(), surface->w, firstRow, lastRow);
    if (written.second >= written.first) {
      const int rows = written.second - written.first + 1;
      const size_t at = static_cast<size_t>(written.first) * surface->w + place.x;
      auto* pixels = static_cast<uint8_t*>(surface->pixels) + written.first * surface->pitch +
                     place.x * surface->format->BytesPerPixel;
      SDL_ConvertPixels(place.width, rows, SDL_PIXELFORMAT_ARGB8888, converted_.data() + at,
                        surface->w * 4, format, pixels, surface->pitch);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (update_.w == 0 && written.second >= written.first) {
    update_ = SDL_Rect{place.x, written.first, place.width, written.second - written.first + 1};
  }
  DrawOverlayOnSurface(surface, place);
}

void Presenter::Present() {
  if (gl_) {
    gl_->Present();
  } else if (renderer_) {
    SDL_RenderPresent(renderer_.get());
  } else if (window_ && update_.w > 0 && update_.h > 0) {
    SDL_UpdateWindowSurfaceRects(window_.get(), &update_, 1);
    update_ = SDL_Rect{0, 0, 0, 0};
  }
}

bool Presenter::ReadPixels(std::vector<uint32_t>& pixels, int& width, int& height) {
  if (gl_) {
    SDL_GL_GetDrawableSize(window_.get(), &width, &height);
    return gl_->ReadPixels(width, height, pixels);
  }
  if (renderer_) {
    SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
    pixels.assign(static_cast<size_t>(width) * height, 0);
    return SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                width * 4) == 0;
  }
  SDL_Surface* surface = window_ ? SDL_GetWindowSurface(window_.get()) : nullptr;
  if (surface == nullptr) return false;
  width = surface->w;
  height = surface->h;
  pixels.assign(static_cast<size_t>(width) * height, 0);
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  const int result =
      SDL_ConvertPixels(width, height, surface->format->format, surface->pixels, surface->pitch,
                        SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  // The surface's unused top byte may be 0: report every pixel as opaque.
  for (uint32_t& p : pixels) p |= 0xFF000000u;
  return result == 0;
}

bool Presenter::ReadShownPicture(std::vector<uint32_t>& pixels, int& width, int& height) {
  if (!window_) return false;
  std::vector<uint32_t> frame;
  int frameWidth = 0;
  int frameHeight = 0;
  int left = 0;
  int top = 0;
  if (gl_) {
    SDL_GL_GetDrawableSize(window_.get(), &frameWidth, &frameHeight);
    if (!gl_->RenderOffscreen(frameWidth, frameHeight, frame)) return false;
    const PictureRect p = GlLook::PictureIn(frameWidth, frameHeight);
    left = p.left;
    top = p.top;
    width = p.width;
    height = p.height;
  } else {
    // Drawn once more without the line, read, and drawn again with it by the next Draw.
    const std::string line = overlayText_;
    SetOverlay("");
    Draw();
    const bool read = ReadPixels(frame, frameWidth, frameHeight);
    SetOverlay(line);
    full_ = true;
    if (!read) return false;
    const Placement place = PlacePicture(frameWidth, frameHeight, pictureWidth_, pictureHeight_);
    left = place.x;
    top = place.y;
    width = place.width;
    height = place.height;
  }
  if (width <= 0 || height <= 0) return false;
  pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(&pixels[static_cast<size_t>(y) * width],
                &frame[static_cast<size_t>(top + y) * frameWidth + left], size_t{4} * width);
  }
  return true;
}

std::string Presenter::DrawingName() const {
  if (!window_) return {};
  if (gl_) return "opengl crt";
  if (!renderer_) return "surface";
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_.get(), &info) != 0) return {};
  return info.name;
}

}  // namespace hosts::sdl
