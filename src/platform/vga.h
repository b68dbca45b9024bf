// The VGA card in mode 13h as the program sees it: screen memory, the colour DAC behind ports 3C8h
// and 3C9h, the input status port 3DAh and the BIOS mode switch. Platform layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace pc {

enum class VideoMode { kText, kMode13h };

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr size_t kScreenBytes = 64'000;
constexpr size_t kDacBytes = 768;
// Segment A000h spans 64 KiB; mode 13h shows its first 64,000 bytes. A 16-bit offset can reach any
// of the rest, which the card keeps but never shows.
constexpr size_t kScreenSegmentBytes = 65'536;

constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kInputStatusPort = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;  // bit 3 of the input status port

constexpr uint8_t kBiosMode13h = 0x13;  // interrupt 10h, AX = 0013h

// Writing screen memory by block moves takes bus time: two dots a byte (about 12.6 MB/s), so a
// whole 64,000-byte image takes 128,000 dots (5.1 ms), far longer than the 1,600-dot retrace. A
// loop that copies an image per retrace therefore moves exactly one frame per display frame, on
// either host.
constexpr int64_t kScreenWriteDotsPerByte = 2;

// Segment A000h: pixel (x, y) at y * 320 + x, 65,536 bytes addressable. Single byte accesses cost
// no time.
uint8_t* ScreenMemory();
// A block move of `count` bytes from `source` into screen memory at `offset`, charged bus time.
void CopyToScreenMemory(size_t offset, const uint8_t* source, size_t count);

// One OUT instruction: 3C8h selects the DAC entry to write, 3C9h writes red, green, blue in turn
// (low six bits kept; the entry index advances after blue). Other ports are ignored.
void PortOut(uint16_t port, uint8_t value);
// REP OUTSB: `count` bytes from `data` to one port, in order.
void PortOutBlock(uint16_t port, const uint8_t* data, size_t count);
// One IN instruction. 3DAh: bit 3 (and bit 0) set while in vertical retrace. Other ports read 0.
uint8_t PortIn(uint16_t port);
// One turn of a polling loop: the CPU spins, so emulated time runs on to the next moment the input
// status port changes (a retrace edge). Polling loops call it between reads, so that waiting never
// burns a host core.
void Idle();

// BIOS interrupt 10h, function 0: mode 13h clears screen memory and loads the default DAC colours.
void BiosSetVideoMode(uint8_t mode);
VideoMode CurrentVideoMode();
// The BIOS default colours of mode 13h: 16 EGA colours, 16 greys, nine hue wheels, 8 black.
const uint8_t* DefaultDacColours();

}  // namespace pc
