// The text console, the keyboard buffer and the millisecond delay. Platform layer.
#include "platform/console.h"

#include <deque>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/internal.h"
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
  BiosSetVideoMode(0x03);
  CurrentHost().ConsoleClear();
}

void ConsoleWrite(std::string_view text) { CurrentHost().ConsoleOut(text); }

void ConsoleWriteLine(std::string_view text) {
  Host& host = CurrentHost();
  host.ConsoleOut(text);
  host.ConsoleOut("\r\n");
}

bool KeyPressed() {
  internal::SyncRetraces();
  CurrentHost().PollInput();
  return !keyboardBuffer.empty();
}

uint8_t ReadKey() {
  Host& host = CurrentHost();
  internal::SyncRetraces();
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
