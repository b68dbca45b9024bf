// Writes the pictures korvessa.002 to korvessa.006 into a folder: `make_pictures DIR`. Tool.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gif_encoder.h"
#include "pictures.h"

// Renders, encodes and writes one picture at a time, so a failure stops the run with the files of
// the earlier numbers already in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_pictures DIR   (the data folder, e.g. data)\n");
    return 2;
  }
  for (int number = tools::kFirstPicture; number <= tools::kLastPicture; ++number) {
    // The number follows a fixed "00", so the extension has three digits only while the number is
    // below 10: 6 gives korvessa.006.
    const std::string path = std::string(argv[1]) + "/korvessa.00" + std::to_string(number);
    const std::vector<uint8_t> bytes = tools::EncodeGif(tools::RenderPicture(number));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  return 0;
}
