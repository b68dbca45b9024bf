// The five pictures, korvessa.002 to korvessa.006, by file number. Tool.
#pragma once

#include <stdexcept>

#include "picture_end.h"
#include "picture_landscape.h"
#include "picture_logo.h"
#include "picture_planet.h"
#include "picture_spheres.h"

namespace gen {

// The first and last file numbers of the pictures.
constexpr int kFirstPicture = 2;
constexpr int kLastPicture = 6;

// The picture of data file korvessa.00`number` (2..6).
inline IndexedImage RenderPicture(int number) {
  switch (number) {
    case 2:
      return RenderSpheres();
    case 3:
      return RenderLandscape();
    case 4:
      return RenderLogo();
    case 5:
      return RenderPlanet();
    case 6:
      return RenderEnd();
    default:
      throw std::invalid_argument("no picture with that number");
  }
}

}  // namespace gen
