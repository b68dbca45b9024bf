// ProTracker module files: note names and the file's byte layout. Tool.
#include "protracker.h"

namespace tools::mod {

// Turns note names into numbers and a module into the bytes of its file. Serialize appends
// strictly front to back through PutText and PutWord: header, order list, tag, patterns, sample
// data. The numbers NoteNumber returns are the ones cells hold, and Serialize turns them into
// periods.
uint8_t NoteNumber(std::string_view name) {
  static constexpr std::string_view kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                  "F#", "G-", "G#", "A-", "A#", "B-"};
  if (name.size() != 3 || name[2] < '1' || name[2] > '3') {
    throw std::invalid_argument("not a note: " + std::string(name));
  }
  for (int i = 0; i < 12; ++i) {
    // "A-3" gives 1 + 2 * 12 + 9 = 34, whose period is kPeriods[33], 127.
    if (name.substr(0, 2) == kNames[i]) return static_cast<uint8_t>(1 + (name[2] - '1') * 12 + i);
  }
  throw std::invalid_argument("not a note: " + std::string(name));
}

namespace detail {
// Appends a 16-bit value, high byte first, as the Amiga stores it.
void PutWord(std::vector<uint8_t>& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}
// Appends `text` cut or padded with zeros to `size` bytes.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i)
    out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}
}  // namespace detail

std::vector<uint8_t> Serialize(const Module& module) {
  using namespace detail;
  std::vector<uint8_t> out;
  PutText(out, module.title, 20);
  for (const Sample& s : module.samples) {
    PutText(out, s.name, 22);
    // Lengths and loop points are stored in 16-bit words, hence the even byte counts.
    PutWord(out, s.data.size() / 2);
    out.push_back(0);  // finetune
    out.push_back(s.volume);
    if (s.loopLength > 0) {
      PutWord(out, s.loopStart / 2);
      PutWord(out, s.loopLength / 2);
    } else {
      PutWord(out, 0);
      // A loop length of one word is the format's mark for no loop.
      PutWord(out, 1);
    }
  }
  out.push_back(static_cast<uint8_t>(module.orders.size()));
  out.push_back(127);
  uint8_t highest = 0;
  for (size_t i = 0; i < 128; ++i) {
    const uint8_t order = i < module.orders.size() ? module.orders[i] : 0;
    if (order > highest) highest = order;
    out.push_back(order);
  }
  out.insert(out.end(), {'M', '.', 'K', '.'});
  // Readers infer the pattern count from the highest order, so unplayed patterns below it are
  // written too; at() throws if one is absent.
  for (size_t p = 0; p <= highest; ++p) {
    for (const Cell& c : module.patterns.at(p).cells) {
      const uint16_t period = c.note == 0 ? 0 : kPeriods.at(c.note - 1u);
      // The sample number is split: 17 (0x11) puts 0x10 here and 0x10 in the third byte.
      out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | (period >> 8)));
      out.push_back(static_cast<uint8_t>(period & 0xFF));
      out.push_back(static_cast<uint8_t>((c.sample & 0x0F) << 4 | (c.effect & 0x0F)));
      out.push_back(c.param);
    }
  }
  // No offsets are stored, so data must follow slot order.
  for (const Sample& s : module.samples) {
    for (const int8_t v : s.data) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

}  // namespace tools::mod
