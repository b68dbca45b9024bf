// The text console, the keyboard buffer and the millisecond delay. Platform layer.
#include "platform/console.h"

#include <deque>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/internal.h"
#include "platform/text_mode.h"
#include "platform/vga.h"

namespace pc {
namespace {
std::deque<uint8_t> keyboardBuffer;
}  // namespace

namespace internal {
void ResetKeyboard() { keyboardBuffer.clear(); }
}  // namespace internal

bool PushKey(uint8_t character) {
  if (keyboardBuffer.size() >= kKeyboardBufferKeys) return false;
  keyboardBuffer.push_back(character);
  return true;
}

void ConsoleTextMode() {
  BiosSetVideoMode(kBiosTextMode);
  CurrentHost().ConsoleClear();
  internal::ShowTextScreen(TextUpdate::kChanged);
}

// DOS writes the console through the BIOS teletype, onto the text screen; in mode 13h the text
// goes only to the host's own console.
void ConsoleWrite(std::string_view text) {
  CurrentHost().ConsoleOut(text);
  if (CurrentVideoMode() != VideoMode::kText) return;
  internal::Teletype(text);
  internal::ShowTextScreen(TextUpdate::kChanged);
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  ConsoleWrite("\r\n");
}

bool KeyPressed() {
  internal::SyncRetraces();
  CurrentHost().PollInput();
  return !keyboardBuffer.empty();
}

uint8_t ReadKey() {
  Host& host = CurrentHost();
  internal::SyncRetraces();
  internal::ShowTextScreen(TextUpdate::kKeyRead);
  host.PollInput();
  while (keyboardBuffer.empty()) {
    host.WaitForInput();
    internal::SyncRetraces();
    host.PollInput();
  }
  const uint8_t character = keyboardBuffer.front();
  keyboardBuffer.pop_front();
  return character;
}

void Delay(uint16_t ms) {
  internal::AdvanceTo(CurrentHost().Now() + int64_t{ms} * kDotsPerMillisecond);
}

}  // namespace pc
