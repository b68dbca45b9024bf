// The five pictures, korvessa.002 to korvessa.006, by file number. Tool.
#pragma once

#include "gif_encoder.h"

namespace tools {

// The first and last file numbers of the pictures.
constexpr int kFirstPicture = 2;
constexpr int kLastPicture = 6;

// The pictures themselves, one in each of picture_end.cpp, picture_landscape.cpp, picture_logo.cpp,
// picture_planet.cpp and picture_spheres.cpp.
IndexedImage RenderSpheres();    // korvessa.002
IndexedImage RenderLandscape();  // korvessa.003
IndexedImage RenderLogo();       // korvessa.004
IndexedImage RenderPlanet();     // korvessa.005
IndexedImage RenderEnd();        // korvessa.006

// The picture of data file korvessa.00`number` (2..6); throws std::invalid_argument for any other.
IndexedImage RenderPicture(int number);

}  // namespace tools
