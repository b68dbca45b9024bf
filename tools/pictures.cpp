// The five pictures by file number. Tool.
#include "pictures.h"

#include <stdexcept>

namespace tools {

IndexedImage RenderPicture(int number) {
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

}  // namespace tools
