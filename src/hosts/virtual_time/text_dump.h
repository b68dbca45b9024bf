// The text screen written out as UTF-8 text, one line per row of cells. Host layer.
#pragma once

#include <string>

#include "platform/text_mode.h"

namespace hosts::vt {

// The 25 rows of `screen`'s characters, each byte shown as its code page 437 character in UTF-8,
// 80 characters to a line (trailing blanks kept), each line ended by "\n". Attributes and the
// cursor are not part of it.
std::string TextDump(const pc::TextScreen& screen);

}  // namespace hosts::vt
