// The text console and the keyboard: write, switch to text mode, test for a key, read a key without
// echo, wait milliseconds. Platform layer.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

constexpr uint8_t kKeyEscape = 27;
constexpr uint8_t kKeyEnter = 13;
constexpr int kKeyboardBufferKeys = 15;  // the BIOS buffer holds 15 keys; more are dropped

// Switches to the 80 x 25 colour text mode: leaves graphics, clears the screen, homes the cursor.
void ConsoleTextMode();
// Writes `text` as it stands (the caller supplies any line end).
void ConsoleWrite(std::string_view text);
// Writes `text` and a line end (carriage return, line feed).
void ConsoleWriteLine(std::string_view text = {});
// True when a key waits in the keyboard buffer; the key stays there.
bool KeyPressed();
// Takes the next character from the keyboard buffer, waiting for one if it is empty; no echo.
uint8_t ReadKey();
// Waits `ms` milliseconds.
void Delay(uint16_t ms);

}  // namespace pc
