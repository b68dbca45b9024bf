// The presenter's part in the host's line over the picture: the line's pixels put over the
// picture once it is drawn, through the renderer or into the window's surface. Host layer.
#include <algorithm>

#include "hosts/sdl/presenter.h"

namespace hosts::sdl {

void Presenter::SetOverlay(const std::string& text) {
  if (text == overlayText_) return;
  overlayText_ = text;
  overlayMade_ = false;
  full_ = true;  // the picture under the old line is drawn again
}

bool Presenter::PrepareOverlay(const Placement& place) {
  if (overlayText_.empty() || place.width == 0) return false;
  const OverlayPlace where = PlaceOverlay(place.x, place.y, place.width, place.height);
  if (!overlayMade_ || where.x != overlayPlace_.x || where.y != overlayPlace_.y ||
      where.scale != overlayPlace_.scale || where.maxWidth != overlayPlace_.maxWidth) {
    overlay_ = RenderOverlay(overlayText_, where.scale, where.maxWidth);
    overlayPlace_ = where;
    overlayMade_ = true;
    overlayTexture_.reset();
  }
  return overlay_.width > 0;
}

void Presenter::DrawOverlayWithRenderer(const Placement& place) {
  if (!PrepareOverlay(place)) return;
  if (!overlayTexture_) {
    overlayTexture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STATIC, overlay_.width,
                                            overlay_.height));
    if (!overlayTexture_) return;
    SDL_SetTextureBlendMode(overlayTexture_.get(), SDL_BLENDMODE_NONE);
    SDL_UpdateTexture(overlayTexture_.get(), nullptr, overlay_.argb.data(), overlay_.width * 4);
  }
  const SDL_Rect target{overlayPlace_.x, overlayPlace_.y, overlay_.width, overlay_.height};
  SDL_RenderCopy(renderer_.get(), overlayTexture_.get(), nullptr, &target);
}

void Presenter::DrawOverlayOnSurface(SDL_Surface* surface, const Placement& place) {
  if (!PrepareOverlay(place)) return;
  // Within the surface; the band is opaque, so drawing it again where it was changes nothing.
  const int x = overlayPlace_.x;
  const int y = overlayPlace_.y;
  const int width = std::min(overlay_.width, surface->w - x);
  const int height = std::min(overlay_.height, surface->h - y);
  if (width <= 0 || height <= 0 || x < 0 || y < 0) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  auto* pixels = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch +
                 x * surface->format->BytesPerPixel;
  SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, overlay_.argb.data(),
                    overlay_.width * 4, surface->format->format, pixels, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  const SDL_Rect drawn{x, y, width, height};
  if (update_.w == 0 || update_.h == 0) {
    update_ = drawn;
  } else {
    SDL_UnionRect(&update_, &drawn, &update_);
  }
}

}  // namespace hosts::sdl
