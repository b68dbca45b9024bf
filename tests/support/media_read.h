// Reading a video file back with FFmpeg: its streams, every frame as RGB and the sound as 16-bit
// stereo, for tests that check written videos. Tests.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace tests {

// What a video file holds, decoded.
struct Media {
  int streams = 0;
  std::string videoCodec;
  int width = 0, height = 0;
  AVRational aspect{0, 1};
  int64_t frames = 0;
  double videoEnd = 0;                         // seconds: the end of the last frame
  std::vector<std::vector<uint8_t>> pictures;  // every frame as RGB, 3 bytes a pixel
  std::string audioCodec;
  int audioRate = 0, audioChannels = 0;
  std::vector<int16_t> audio;  // interleaved stereo
  double audioEnd = 0;
};

// Decodes the whole file; a file that cannot be opened fails the test and gives an empty Media.
Media ReadMedia(const std::string& path);

}  // namespace tests
