// The text screen's characters as plain text, for tests that compare what a screen shows with
// what the program wrote. Tests.
#pragma once

#include <string>

#include "platform/text_mode.h"

namespace tests {

// Row `row` of `screen` as its 80 character bytes, trailing blanks kept; attributes left out.
std::string TextScreenRow(const pc::TextScreen& screen, int row);
// The 25 rows of `screen`, each as TextScreenRow and ended by "\n".
std::string TextScreenText(const pc::TextScreen& screen);

}  // namespace tests
