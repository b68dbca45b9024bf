// Keys as the program reads them: bytes from a terminal (escape sequences dropped, Ctrl+C a break)
// and key events of the window (the host's own keys kept apart). Tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/sdl/terminal.h"
#include "hosts/sdl/window_keys.h"

namespace {

struct Recorder : hosts::sdl::KeySink {
  void QueueKey(uint8_t c) override { keys += static_cast<char>(c); }
  void RequestBreak(int code) override { breaks.push_back(code); }
  void InputEnded() override { ended = true; }
  std::string keys;
  std::vector<int> breaks;
  bool ended = false;
};

struct DecodeCase {
  const char* name;
  std::vector<std::string> reads;  // what successive reads return
  bool terminal;
  std::string keys;
  int breakCode;  // 0: none
};

class TerminalKeyDecoderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TerminalKeyDecoderTest, Decodes) {
  const DecodeCase& c = GetParam();
  hosts::sdl::TerminalKeyDecoder decoder(c.terminal);
  Recorder sink;
  for (const std::string& read : c.reads) {
    decoder.Feed(reinterpret_cast<const uint8_t*>(read.data()), read.size(), sink);
  }
  decoder.Flush(sink);  // the wait for a following byte ran out
  EXPECT_EQ(sink.keys, c.keys);
  if (c.breakCode == 0) {
    EXPECT_TRUE(sink.breaks.empty());
  } else {
    EXPECT_EQ(sink.breaks, std::vector<int>{c.breakCode});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, TerminalKeyDecoderTest,
    ::testing::Values(DecodeCase{"Letters", {"ab1Z"}, true, "ab1Z", 0},
                      DecodeCase{"EnterIsCarriageReturn", {"\r"}, true, "\r", 0},
                      DecodeCase{"LoneEscape", {"\x1b"}, true, "\x1b", 0},
                      DecodeCase{"EscapeThenLetterLater", {"\x1b", "a"}, true, "", 0},  // Alt+a
                      DecodeCase{"CursorKeysDropped", {"a\x1b[Ab\x1b[1;5Cc"}, true, "abc", 0},
                      DecodeCase{"FunctionKeysDropped", {"\x1bOP\x1b[15~x"}, true, "x", 0},
                      DecodeCase{"SequenceSplitOverReads", {"\x1b", "[", "B", "q"}, true, "q", 0},
                      DecodeCase{"EscapeBeforeSequence", {"\x1b\x1b[A"}, true, "\x1b", 0},
                      DecodeCase{"EscapeThenEnter", {"\x1b\r"}, true, "\x1b\r", 0},
                      DecodeCase{"CtrlCBreaks", {"p\x03"}, true, "p", 130},
                      DecodeCase{"DeleteIsBackspace", {"\x7f"}, true, "\b", 0},
                      DecodeCase{"Utf8Dropped",
                                 {"\xc3\xa9"
                                  "e"},
                                 true,
                                 "e",
                                 0},
                      DecodeCase{"PipeBytesAsTheyAre", {"\x1b[A"}, false, "\x1b[A", 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TerminalKeyDecoderTest, EscapeWaitsForWhatFollows) {
  hosts::sdl::TerminalKeyDecoder decoder(true);
  Recorder sink;
  const uint8_t escape = 27;
  decoder.Feed(&escape, 1, sink);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(sink.keys, "");
  decoder.Flush(sink);
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(sink.keys, "\x1b");
}

SDL_Event KeyDown(SDL_Keycode key, uint16_t mod = KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

SDL_Event Text(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
  return e;
}

struct WindowCase {
  const char* name;
  SDL_Event event;
  uint16_t modifiers;  // the keyboard's state when a text event is handled
  hosts::sdl::WindowKeyAction action;
  std::string characters;
};

class TranslateWindowKeyTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(TranslateWindowKeyTest, Translates) {
  const WindowCase& c = GetParam();
  const hosts::sdl::WindowKey key = hosts::sdl::TranslateWindowKey(c.event, c.modifiers);
  EXPECT_EQ(key.action, c.action);
  EXPECT_EQ(key.characters, c.characters);
}

using A = hosts::sdl::WindowKeyAction;
INSTANTIATE_TEST_SUITE_P(
    Events, TranslateWindowKeyTest,
    ::testing::Values(
        WindowCase{"Letter", Text("a"), 0, A::kCharacter, "a"},
        WindowCase{"ShiftedLetter", Text("P"), KMOD_LSHIFT, A::kCharacter, "P"},
        WindowCase{"Digit", Text("7"), 0, A::kCharacter, "7"},
        WindowCase{"AltLetter", Text("a"), KMOD_LALT, A::kCharacter, ""},
        WindowCase{"CtrlLetter", Text("a"), KMOD_RCTRL, A::kCharacter, ""},
        WindowCase{"NotAscii", Text("\xc3\xa9"), 0, A::kCharacter, ""},
        WindowCase{"Escape", KeyDown(SDLK_ESCAPE), 0, A::kCharacter, "\x1b"},
        WindowCase{"ShiftEscape", KeyDown(SDLK_ESCAPE, KMOD_LSHIFT), 0, A::kCharacter, "\x1b"},
        WindowCase{"Enter", KeyDown(SDLK_RETURN), 0, A::kCharacter, "\r"},
        WindowCase{"KeypadEnter", KeyDown(SDLK_KP_ENTER), 0, A::kCharacter, "\r"},
        WindowCase{"LetterKeyComesAsText", KeyDown(SDLK_a), 0, A::kCharacter, ""},
        WindowCase{"CursorKey", KeyDown(SDLK_LEFT), 0, A::kCharacter, ""},
        WindowCase{"F1", KeyDown(SDLK_F1), 0, A::kCharacter, ""},
        WindowCase{"AltEnter", KeyDown(SDLK_RETURN, KMOD_LALT), 0, A::kToggleFullscreen, ""},
        WindowCase{"F11", KeyDown(SDLK_F11), 0, A::kToggleFullscreen, ""},
        WindowCase{"F12", KeyDown(SDLK_F12), 0, A::kScreenshot, ""},
        WindowCase{"F12Repeat", KeyDown(SDLK_F12, 0, true), 0, A::kCharacter, ""},
        WindowCase{"ShiftF12", KeyDown(SDLK_F12, KMOD_LSHIFT), 0, A::kShownScreenshot, ""},
        WindowCase{"ShiftF12Repeat", KeyDown(SDLK_F12, KMOD_RSHIFT, true), 0, A::kCharacter, ""},
        WindowCase{"F10", KeyDown(SDLK_F10), 0, A::kSwitchLook, ""},
        WindowCase{"F10Repeat", KeyDown(SDLK_F10, 0, true), 0, A::kCharacter, ""},
        WindowCase{"CtrlC", KeyDown(SDLK_c, KMOD_LCTRL), 0, A::kBreak, ""},
        WindowCase{"AltEscape", KeyDown(SDLK_ESCAPE, KMOD_LALT), 0, A::kCharacter, ""},
        WindowCase{"Pause", KeyDown(SDLK_PAUSE), 0, A::kPause, ""},
        WindowCase{"PauseRepeat", KeyDown(SDLK_PAUSE, 0, true), 0, A::kCharacter, ""},
        WindowCase{"CtrlP", KeyDown(SDLK_p, KMOD_RCTRL), 0, A::kPause, ""},
        WindowCase{"CtrlPText", Text("p"), KMOD_LCTRL, A::kCharacter, ""},
        WindowCase{"PlainPIsTheMenusLetter", Text("p"), 0, A::kCharacter, "p"},
        WindowCase{"CtrlEquals", KeyDown(SDLK_EQUALS, KMOD_LCTRL), 0, A::kVolumeUp, ""},
        WindowCase{"CtrlShiftEqualsIsPlus", KeyDown(SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT), 0,
                   A::kVolumeUp, ""},
        WindowCase{"CtrlPlus", KeyDown(SDLK_PLUS, KMOD_LCTRL), 0, A::kVolumeUp, ""},
        WindowCase{"CtrlKeypadPlus", KeyDown(SDLK_KP_PLUS, KMOD_RCTRL), 0, A::kVolumeUp, ""},
        WindowCase{"CtrlPlusHeld", KeyDown(SDLK_EQUALS, KMOD_LCTRL, true), 0, A::kVolumeUp, ""},
        WindowCase{"CtrlMinus", KeyDown(SDLK_MINUS, KMOD_LCTRL), 0, A::kVolumeDown, ""},
        WindowCase{"CtrlKeypadMinus", KeyDown(SDLK_KP_MINUS, KMOD_LCTRL), 0, A::kVolumeDown, ""},
        WindowCase{"PlainPlusIsNoVolume", Text("+"), 0, A::kCharacter, "+"},
        WindowCase{"CtrlM", KeyDown(SDLK_m, KMOD_LCTRL), 0, A::kMute, ""},
        WindowCase{"CtrlMRepeat", KeyDown(SDLK_m, KMOD_LCTRL, true), 0, A::kCharacter, ""},
        WindowCase{"PlainMIsALetter", Text("m"), 0, A::kCharacter, "m"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
