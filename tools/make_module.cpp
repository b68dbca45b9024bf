// Writes the song module korvessa.001: `make_module FILE`. Tool.
#include <cstdio>
#include <fstream>
#include <vector>

#include "protracker.h"
#include "song.h"

// Builds the song in memory, turns it into bytes and writes them to the path given, returning 2
// for wrong usage and 1 for a failed write.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_module FILE   (the module, e.g. data/korvessa.001)\n");
    return 2;
  }
  const std::vector<uint8_t> bytes = tools::mod::Serialize(tools::BuildSong());
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open ends here too, since it leaves the stream in its failed state.
  if (!out) {
    std::fprintf(stderr, "make_module: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes\n", argv[1], bytes.size());
  return 0;
}
