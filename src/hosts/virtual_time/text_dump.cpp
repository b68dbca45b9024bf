// The text screen written out as UTF-8 text. Host layer.
#include "hosts/virtual_time/text_dump.h"

#include "platform/code_page_437.h"

namespace hosts::vt {
namespace {

constexpr bool AllInBasicPlane() {
  for (const char32_t c : pc::kCodePage437) {
    if (c >= 0x10000) return false;
  }
  return true;
}
static_assert(AllInBasicPlane(), "AppendUtf8 writes at most three bytes");

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string TextDump(const pc::TextScreen& screen) {
  std::string out;
  out.reserve((pc::kTextColumns + 1) * pc::kTextRows);
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      const uint8_t character =
          screen.memory[static_cast<size_t>(row * pc::kTextColumns + column) * 2];
      AppendUtf8(out, pc::kCodePage437[character]);
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace hosts::vt
