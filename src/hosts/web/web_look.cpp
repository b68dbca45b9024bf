// The monitor look for the page: the tables of hosts::CrtTables for a frame size and the
// per-picture data (the palette as light, the glow), handed to the page's WebGL 2 presenter through
// the heap; and the CPU renderer's frame of the same picture, which the page's tests compare the
// presenter with. Host layer.
#include <emscripten.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hosts/common/dac_colours.h"
#include "hosts/common/monitor_look.h"

namespace {

// The page's pixels are red, green, blue, alpha in memory (a canvas's and WebGL's RGBA8).
constexpr hosts::CrtTables::Channels kPageChannels{0, 1, 2, 255};

// The tables' description for the page, 32-bit words (see korvessa_look_tables).
constexpr int kHeaderWords = 12;
constexpr int kTableCount = 14;

struct PageLook {
  std::unique_ptr<hosts::CrtTables> tables;
  std::unique_ptr<hosts::CrtRenderer> renderer;
  std::vector<uint8_t> input;  // the picture's indices, then the 768 bytes of the 6-bit DAC
  hosts::DacTable lut{};
  hosts::CrtGlow glow;
  std::array<float, 256 * 4> palette{};
  std::vector<uint8_t> frame;
  std::array<int32_t, kHeaderWords + 2 * kTableCount> header{};
};
PageLook look;

int32_t Address(const void* pointer) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// A float's bits as a word of the description.
int32_t FloatBits(float value) {
  int32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

extern "C" {

// Makes the tables for pictures of sourceWidth x sourceHeight indices in frames of frameWidth x
// frameHeight square pixels and returns their description, 32-bit words: the picture's left, top,
// width and height in the frame, column taps, row taps, scan lines, the source's height, 1 when
// the mask is drawn, the glow fraction and the mask base (as float bits), the encode curve's size;
// then an address and a count of elements for each table in this order: column first (int),
// column weights, row first (int), row A, row B, glow row (int), glow row weight, glow column
// (int), glow column weight, mask A (4 a column), mask B, row mask A, row mask B (floats unless
// said), encode (bytes). Valid until the next call.
EMSCRIPTEN_KEEPALIVE const int32_t* korvessa_look_tables(int sourceWidth, int sourceHeight,
                                                         int frameWidth, int frameHeight) {
  look.renderer.reset();
  look.tables =
      std::make_unique<hosts::CrtTables>(hosts::MonitorModel{}, sourceWidth, sourceHeight,
                                         frameWidth, frameHeight, 1, 1, kPageChannels, true);
  look.renderer = std::make_unique<hosts::CrtRenderer>(*look.tables);
  look.input.assign(static_cast<size_t>(sourceWidth) * sourceHeight + 768, 0);
  const hosts::CrtTables& t = *look.tables;
  const hosts::PictureRect& p = t.Picture();
  auto& h = look.header;
  h = {p.left,
       p.top,
       p.width,
       p.height,
       t.ColumnTaps(),
       t.RowTaps(),
       t.ScanLines(),
       t.SourceHeight(),
       t.MaskDrawn() ? 1 : 0,
       FloatBits(t.GlowFraction()),
       FloatBits(t.MaskBase()),
       hosts::CrtTables::kEncodeSize};
  int at = kHeaderWords;
  auto table = [&](const void* data, size_t count) {
    h[at++] = Address(data);
    h[at++] = static_cast<int32_t>(count);
  };
  auto vector = [&](const auto& v) { table(v.data(), v.size()); };
  vector(t.ColumnFirst());
  vector(t.ColumnWeights());
  vector(t.RowFirst());
  vector(t.RowA());
  vector(t.RowB());
  vector(t.GlowRow());
  vector(t.GlowRowWeight());
  vector(t.GlowColumn());
  vector(t.GlowColumnWeight());
  vector(t.MaskA());
  vector(t.MaskB());
  vector(t.RowMaskA());
  vector(t.RowMaskB());
  table(t.Encode(), hosts::CrtTables::kEncodeSize);
  return h.data();
}

// Where the page writes a picture for the tables' source size: its indices, then the 6-bit DAC.
EMSCRIPTEN_KEEPALIVE uint8_t* korvessa_look_input() { return look.input.data(); }

// From the picture in the input: the palette as light (256 entries of 4 floats, the frame's byte
// order) and the glow (CrtTables' grid of cells, 4 floats each). Returns the palette's address;
// korvessa_look_glow gives the glow's.
EMSCRIPTEN_KEEPALIVE const float* korvessa_look_prepare() {
  if (!look.tables) return nullptr;
  const hosts::CrtTables& t = *look.tables;
  const size_t size = static_cast<size_t>(t.SourceWidth()) * t.SourceHeight();
  look.lut = hosts::DacToRgba(look.input.data() + size);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 4; ++c) {
      look.palette[static_cast<size_t>(i * 4 + c)] = t.Tube()[(look.lut[i] >> (8 * c)) & 0xFF];
    }
  }
  look.renderer->ComputeGlow(look.input.data(), t.SourceWidth(), look.lut.data(), look.glow);
  return look.palette.data();
}
EMSCRIPTEN_KEEPALIVE const float* korvessa_look_glow() { return look.glow.cells.data(); }

// The CPU renderer's frame of the picture in the input (after korvessa_look_prepare): frame width
// x height pixels of red, green, blue, 255.
EMSCRIPTEN_KEEPALIVE const uint8_t* korvessa_look_cpu() {
  if (!look.tables) return nullptr;
  const hosts::CrtTables& t = *look.tables;
  look.frame.assign(static_cast<size_t>(t.FrameWidth()) * t.FrameHeight() * 4, 0);
  look.renderer->RenderRows(look.input.data(), t.SourceWidth(), look.lut.data(), look.glow,
                            look.frame.data(), ptrdiff_t{4} * t.FrameWidth(), 0, t.FrameHeight());
  return look.frame.data();
}

}  // extern "C"
