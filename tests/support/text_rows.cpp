// The text screen's characters as plain text. Tests.
#include "support/text_rows.h"

namespace tests {

std::string TextScreenRow(const pc::TextScreen& screen, int row) {
  std::string text;
  for (int column = 0; column < pc::kTextColumns; ++column) {
    text +=
        static_cast<char>(screen.memory[static_cast<size_t>(row * pc::kTextColumns + column) * 2]);
  }
  return text;
}

std::string TextScreenText(const pc::TextScreen& screen) {
  std::string text;
  for (int row = 0; row < pc::kTextRows; ++row) text += TextScreenRow(screen, row) + '\n';
  return text;
}

}  // namespace tests
