// Keys in the window. Host layer.
#include "hosts/sdl/window_keys.h"

namespace hosts::sdl {
namespace {

constexpr uint16_t kCommandModifiers = KMOD_CTRL | KMOD_ALT | KMOD_GUI;

WindowKey Character(char c) { return {WindowKeyAction::kCharacter, std::string(1, c)}; }
WindowKey Action(WindowKeyAction action) { return {action, {}}; }

}  // namespace

WindowKey TranslateWindowKey(const SDL_Event& event, uint16_t modifiers) {
  if (event.type == SDL_TEXTINPUT) {
    // Alt or Ctrl with a letter gives no character on the PC (only a scan code).
    if ((modifiers & kCommandModifiers) != 0) return {};
    WindowKey key;
    for (const char* c = event.text.text; *c != '\0'; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      if (byte >= 0x20 && byte < 0x7F) key.characters += static_cast<char>(byte);
    }
    return key;
  }
  if (event.type != SDL_KEYDOWN) return {};
  const SDL_Keysym& sym = event.key.keysym;
  const bool repeat = event.key.repeat != 0;
  const bool alt = (sym.mod & KMOD_ALT) != 0;
  const bool ctrl = (sym.mod & KMOD_CTRL) != 0;
  const bool enter = sym.sym == SDLK_RETURN || sym.sym == SDLK_KP_ENTER;
  if ((alt && enter) || sym.sym == SDLK_F11) {
    return repeat ? WindowKey{} : Action(WindowKeyAction::kToggleFullscreen);
  }
  if (sym.sym == SDLK_F12) {
    const bool shift = (sym.mod & KMOD_SHIFT) != 0;
    if (repeat) return {};
    return Action(shift ? WindowKeyAction::kShownScreenshot : WindowKeyAction::kScreenshot);
  }
  if (sym.sym == SDLK_F10) return repeat ? WindowKey{} : Action(WindowKeyAction::kSwitchLook);
  if (ctrl && sym.sym == SDLK_c) return Action(WindowKeyAction::kBreak);
  if (sym.sym == SDLK_PAUSE || (ctrl && sym.sym == SDLK_p)) {
    return repeat ? WindowKey{} : Action(WindowKeyAction::kPause);
  }
  if (ctrl && sym.sym == SDLK_m) return repeat ? WindowKey{} : Action(WindowKeyAction::kMute);
  // Held down, the volume keys go on stepping.
  if (ctrl && (sym.sym == SDLK_EQUALS || sym.sym == SDLK_PLUS || sym.sym == SDLK_KP_PLUS)) {
    return Action(WindowKeyAction::kVolumeUp);
  }
  if (ctrl && (sym.sym == SDLK_MINUS || sym.sym == SDLK_KP_MINUS)) {
    return Action(WindowKeyAction::kVolumeDown);
  }
  if ((sym.mod & kCommandModifiers) != 0) return {};
  switch (sym.sym) {
    case SDLK_ESCAPE:
      return Character(27);
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Character(13);
    case SDLK_BACKSPACE:
      return Character(8);
    case SDLK_TAB:
      return Character(9);
    default:
      return {};  // cursor and function keys give no character the program reads
  }
}

}  // namespace hosts::sdl
