// What a key in the window means: a character as DOS reads it, one of the host's own keys, or
// nothing. Host layer.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

namespace hosts::sdl {

enum class WindowKeyAction {
  kCharacter,         // `characters` go to the keyboard buffer
  kToggleFullscreen,  // Alt+Enter, F11
  kScreenshot,        // F12
  kShownScreenshot,   // Shift+F12: the picture as the window shows it, in its look
  kSwitchLook,        // F10: crt or sharp, the other of what the window shows
  kBreak,             // Ctrl+C: ends the run like Ctrl+C in the terminal
  kPause,             // Pause, Ctrl+P: stops the emulated clock and the sound, or goes on
  kVolumeUp,          // Ctrl with + (Ctrl+= on a US keyboard, the keypad's +)
  kVolumeDown,        // Ctrl with - (the keypad's - too)
  kMute,              // Ctrl+M: the sound off, or back at its volume
};

struct WindowKey {
  WindowKeyAction action = WindowKeyAction::kCharacter;
  std::string characters;  // empty: the key is not one the program can read, and is dropped
};

// Translates a key or text event; `modifiers` is the keyboard's modifier state (SDL_GetModState)
// for text events, which do not carry it. Letters, digits and punctuation come as text (so the
// keyboard layout and Shift apply); Escape 27, Enter 13, Backspace 8 and Tab 9 come as keys. The
// host's own keys all use Ctrl, Alt, a function key or Pause, so a bare letter, digit or Escape
// always reaches the program.
WindowKey TranslateWindowKey(const SDL_Event& event, uint16_t modifiers);

}  // namespace hosts::sdl
