// The real-time host's display thread: the window's events and keys, the newest frame or text
// screen drawn, the host's line over it, screenshots, the pause and the volume as the keys ask.
// Everything here runs on the thread that made the host and uses its DisplayThreadState. Host
// layer.
#include <SDL.h>

#include <algorithm>
#include <string>

#include "hosts/common/output_file.h"
#include "hosts/common/printable.h"
#include "hosts/sdl/audio_output.h"
#include "hosts/sdl/frame_exchange.h"
#include "hosts/sdl/presenter.h"
#include "hosts/sdl/screenshot.h"
#include "hosts/sdl/sdl_host.h"
#include "hosts/sdl/settings.h"
#include "hosts/sdl/window_keys.h"
#include "hosts/sdl/x11.h"

namespace hosts::sdl {
namespace {

// The window's title while it runs, and while it is paused.
constexpr const char* kRunningTitle = "Korvessa";
constexpr const char* kPausedTitle = "Korvessa - paused: Pause or Ctrl+P goes on";
// How long a press of F10 after a switch of the look may be the same press, seen again by the
// new window.
constexpr int64_t kLookKeyHeldNs = 1'000'000'000;

}  // namespace

void SdlHost::PumpDisplay() {
  if (!ready_) return;
  DisplayThreadState& display = display_.Get();
  wakePending_ = false;  // before looking: a change after this wakes the thread again
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) HandleEvent(display, event);
  CheckWindowDestroyed(display);

  if (!display.presenter->IsOpen() && !display.windowFailed) OpenWindow(display);
  FollowLook(display);  // may make the presenter anew
  Presenter& presenter = *display.presenter;
  FollowPause(display);

  const bool graphics = graphics_.load();
  bool newPicture = false;
  const bool taken = frames_->Take();
  if (presenter.IsOpen() && graphics && display.showing != Showing::kGraphics) {
    *display.shown = Frame{};  // black until the first retrace
    presenter.Upload(*display.shown);
    display.showing = Showing::kGraphics;
    display.redraw = true;
  } else if (presenter.IsOpen() && !graphics) {
    ShowText(display);
  }
  if (taken && graphics && presenter.IsOpen()) {
    const Frame& frame = frames_->Taken();
    // Holds and fades that end leave the same picture frame after frame: drawn once.
    if (!SamePicture(frame, *display.shown)) {
      *display.shown = frame;
      presenter.Upload(*display.shown);
      display.redraw = true;
      newPicture = true;
    }
  }
  // The host's line over the picture, kept apart from the picture itself.
  const std::string line = display.overlay.Current(SteadyNs());
  if (line != display.overlayShown) {
    display.overlayShown = line;
    presenter.SetOverlay(line);
    display.redraw = true;
  }
  if (display.redraw && presenter.IsOpen()) {
    const int64_t drawNs = SteadyNs();
    presenter.Draw();
    presenter.Present();
    if (presenter.ShownLook() == Look::kCrt) {
      figures_.glFrames.fetch_add(1);
      figures_.glFrameNs.fetch_add(SteadyNs() - drawNs);
    }
  }
  display.redraw = false;
  // A picture's lateness: from its retrace's due time until it has been handed to the display
  // server, which includes the program's own lateness, the wake-up of this thread and the drawing.
  // Nothing can be shown before the window is there: the time it takes to open counts from when
  // it opened, not as lateness of the pictures that waited for it.
  if (newPicture) {
    const int64_t index = display.shown->index;
    const int64_t due = display.schedule.DueNs(pc::RetraceStart(index));
    figures_.pictureLateness.Record(SteadyNs() - std::max(due, display.windowOpenedNs), index);
  }
}

void SdlHost::OpenWindow(DisplayThreadState& display) {
  std::string error;
  Presenter::Start start{options_.windowWidth, options_.windowHeight, options_.fullscreen};
  // auto opens sharp; FollowLook then looks at the window it got.
  start.look = display.look == LookChoice::kCrt ? Look::kCrt : Look::kSharp;
  display.lookCheck = true;
  if (display.presenter->Open(options_.drawing, start, error)) {
    display.showing = Showing::kNothing;
    display.windowOpenedNs = SteadyNs();
    windowId_ = SDL_GetWindowID(display.presenter->Window());
    if (x11_) x11_->Watch(display.presenter->Window());
    display.overlayShown.clear();
    display.redraw = true;
  } else {
    display.windowFailed = true;  // said once; the run ends
    ErrorLine("korvessa: " + error);
    Break(kExitNoDisplay, nullptr);
  }
}

void SdlHost::FollowLook(DisplayThreadState& display) {
  if (!display.lookCheck || !display.presenter->IsOpen()) return;
  display.lookCheck = false;
  const bool byKey = display.lookByKey;
  display.lookByKey = false;
  Presenter& presenter = *display.presenter;
  int width = 0;
  int height = 0;
  SDL_GetWindowSizeInPixels(presenter.Window(), &width, &height);
  const int pictureHeight = GlLook::PictureIn(width, height).height;
  // The GL is asked for its name only where auto could choose crt by the size.
  if (display.look == LookChoice::kAuto && !display.glProbed &&
      ChooseLook(LookChoice::kAuto, pictureHeight, "hardware") == Look::kCrt) {
    std::string why;
    display.glRenderer = ProbeGlRenderer(why);
    display.glProbed = true;
  }
  // Where OpenGL failed once, crt is tried again only when F10 asks.
  const Look wanted = ChooseLook(display.look, pictureHeight, display.glRenderer);
  if (wanted != presenter.ShownLook() && (wanted == Look::kSharp || byKey || !display.glFailed)) {
    SwitchLook(display, wanted);
  }
  if (!display.presenter->IsOpen()) return;
  const Look shown = display.presenter->ShownLook();
  const std::string& problem = display.presenter->LookProblem();
  display.glFailed = display.glFailed || !problem.empty();
  if (!problem.empty() && (byKey || !display.lookProblemSaid)) {
    // Said once on standard error; on the picture whenever F10 asked for it.
    const std::string line = "the crt look needs OpenGL 3.3, so the window stays sharp: " + problem;
    if (byKey) {
      Tell(display, line);
    } else {
      ErrorLine("korvessa: " + hosts::Printable(line));
    }
    display.lookProblemSaid = true;
  } else if (byKey) {
    Tell(display, shown == Look::kCrt ? "look: crt (F10: sharp)" : "look: sharp (F10: crt)");
  }
}

void SdlHost::SwitchLook(DisplayThreadState& display, Look look) {
  const Presenter::Start start = display.presenter->Reopening(look);
  display.presenter->Close();
  windowId_ = 0;
  // A new presenter: the crt look's window is an OpenGL one, which the sharp one is not.
  display.presenter = std::make_unique<Presenter>(x11_.get());
  Presenter& presenter = *display.presenter;
  std::string error;
  if (!presenter.Open(options_.drawing, start, error)) {
    display.windowFailed = true;
    display.showing = Showing::kNothing;
    ErrorLine("korvessa: " + error);
    Break(kExitNoDisplay, nullptr);
    return;
  }
  windowId_ = SDL_GetWindowID(presenter.Window());
  if (x11_) x11_->Watch(presenter.Window());
  if (display.showing == Showing::kGraphics) {
    presenter.Upload(*display.shown);
  } else if (display.showing == Showing::kText) {
    presenter.UploadPicture(display.textPixels.data(), pc::kTextPictureWidth,
                            pc::kTextPictureHeight, display.text.dac.data());
  }
  display.overlayShown.clear();
  presenter.SetOverlay("");
  presenter.SetTitle(display.paused ? kPausedTitle : kRunningTitle);
  display.redraw = true;
}

void SdlHost::ShowText(DisplayThreadState& display) {
  const bool fresh = texts_.Take(display.text);
  display.haveText = display.haveText || fresh;
  if (!display.haveText) return;
  const int64_t frame = TextFrameNow(display);
  if (!fresh && display.showing == Showing::kText &&
      !pc::TextPictureChanges(display.text.screen, display.shownTextFrame, frame)) {
    return;
  }
  display.textPixels.resize(pc::kTextPictureBytes);
  pc::RenderTextPicture(display.text.screen, frame, display.textPixels.data());
  display.presenter->UploadPicture(display.textPixels.data(), pc::kTextPictureWidth,
                                   pc::kTextPictureHeight, display.text.dac.data());
  display.shownTextFrame = frame;
  display.showing = Showing::kText;
  display.redraw = true;
}

int64_t SdlHost::TextFrameNow(const DisplayThreadState& display) {
  const int64_t now = display.heldSinceNs >= 0 ? display.heldSinceNs : SteadyNs();
  return std::max(display.text.frame, display.schedule.FrameAt(now));
}

int SdlHost::WaitMs(const DisplayThreadState& display) {
  int64_t ms = kIdleWakeMs;
  const int64_t overlayChange = display.overlay.ChangesInNs(SteadyNs());
  if (overlayChange >= 0) ms = std::min<int64_t>(ms, overlayChange / 1'000'000 + 1);
  if (display.showing == Showing::kText && display.heldSinceNs < 0) {
    const int64_t next = pc::NextTextPictureStep(TextFrameNow(display));
    ms = std::min<int64_t>(
        ms, (display.schedule.DueNs(next * pc::kDotsPerFrame) - SteadyNs()) / 1'000'000 + 1);
  }
  return static_cast<int>(std::clamp<int64_t>(ms, 1, kIdleWakeMs));
}

void SdlHost::FollowPause(DisplayThreadState& display) {
  bool paused = false;
  int64_t pausedNs = 0;
  {
    auto input = input_.Lock();
    paused = input->paused;
    pausedNs = input->pausedNs;
    display.heldSinceNs = input->heldSinceNs;
  }
  // The display's copy of the schedule stands as long as the program's clock stood.
  if (pausedNs != display.pausedNs) {
    display.schedule.PausedFor(pausedNs - display.pausedNs);
    display.pausedNs = pausedNs;
  }
  if (paused == display.paused) return;
  display.paused = paused;
  display.overlay.SetPaused(paused);
  if (!waitingToClose_) display.presenter->SetTitle(paused ? kPausedTitle : kRunningTitle);
}

void SdlHost::CheckWindowDestroyed(DisplayThreadState& display) {
  if (!x11_ || !display.presenter->IsOpen() || !x11_->WindowDestroyed()) return;
  // As a window closed: the last screen closes, a run under way ends with the close's code.
  if (waitingToClose_) {
    display.closeRequested = true;
  } else {
    Break(kExitInterrupt, "korvessa: the window was closed (destroyed by another program)");
  }
  display.presenter->Close();  // the errors of destroying what is gone are dropped as well
  windowId_ = 0;
  display.windowFailed = true;
  display.showing = Showing::kNothing;
}

void SdlHost::Tell(DisplayThreadState& display, const std::string& text) {
  display.overlay.Show(text, SteadyNs());
  ErrorLine("korvessa: " + hosts::Printable(text));
}

void SdlHost::TogglePause(DisplayThreadState& display) {
  // Once the program has ended there is nothing left to pause.
  if (programEnded_ || waitingToClose_) return;
  bool paused = false;
  {
    auto input = input_.Lock();
    input->paused = !input->paused;
    paused = input->paused;
  }
  input_.Notify();
  display.overlay.Show("", 0);  // "paused" at once, not after a message that stands
  ErrorLine(paused ? "korvessa: paused" : "korvessa: resumed");
  FollowPause(display);
}

void SdlHost::ChangeVolume(DisplayThreadState& display, int step, bool toggleMute) {
  const int before = display.volume;
  if (toggleMute) {
    display.muted = !display.muted;
  } else {
    display.muted = false;
    display.volume = std::clamp(display.volume + step, 0, kVolumeSteps);
  }
  if (audio_) audio_->SetVolume(display.muted ? 0 : display.volume);
  const std::string percent = std::to_string(display.volume * 100 / kVolumeSteps) + "%";
  Tell(display,
       display.muted ? "sound muted (Ctrl+M: back to " + percent + ")" : "volume " + percent);
  if (display.volume == before || options_.settingsFolder.empty()) return;
  const std::string failed = SaveSettings(options_.settingsFolder, Settings{display.volume});
  if (!failed.empty() && !display.volumeNotKeptSaid) {
    display.volumeNotKeptSaid = true;
    ErrorLine("korvessa: the volume is not kept for the next run: " + hosts::Printable(failed));
  }
}

bool SdlHost::CaptureWindow(std::vector<uint32_t>& pixels, int& width, int& height) {
  Presenter& presenter = *display_.Get().presenter;
  if (!presenter.IsOpen()) return false;
  presenter.Draw();
  const bool read = presenter.ReadPixels(pixels, width, height);
  presenter.Present();
  return read;
}

SDL_Window* SdlHost::Window() const { return display_.Get().presenter->Window(); }

bool SdlHost::Fullscreen() const {
  const Presenter& presenter = *display_.Get().presenter;
  return presenter.IsOpen() && presenter.IsFullscreen();
}

std::string SdlHost::DrawingName() const { return display_.Get().presenter->DrawingName(); }

Look SdlHost::ShownLook() const { return display_.Get().presenter->ShownLook(); }

int64_t SdlHost::ShownTextFrame() const {
  const DisplayThreadState& display = display_.Get();
  return display.showing == Showing::kText ? display.shownTextFrame : -1;
}

void SdlHost::HandleEvent(DisplayThreadState& display, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      if (waitingToClose_) {
        display.closeRequested = true;
      } else {
        Break(kExitInterrupt, "korvessa: the window was closed");
      }
      break;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != windowId_.load()) break;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        if (waitingToClose_) {
          display.closeRequested = true;
        } else {
          Break(kExitInterrupt, "korvessa: the window was closed");
        }
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                 event.window.event == SDL_WINDOWEVENT_SHOWN ||
                 event.window.event == SDL_WINDOWEVENT_RESTORED) {
        display.presenter->Invalidate();
        display.redraw = true;
        // auto follows the window's size
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) display.lookCheck = true;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      display.presenter->Invalidate();
      display.redraw = true;
      break;
    case SDL_KEYDOWN:
    case SDL_TEXTINPUT:
      HandleKey(display, event);
      break;
    case SDL_SYSWMEVENT:
      if (x11_ && event.syswm.msg != nullptr) X11::NoteEvent(*event.syswm.msg);
      break;
    default:
      break;
  }
}

void SdlHost::HandleKey(DisplayThreadState& display, const SDL_Event& event) {
  const WindowKey key = TranslateWindowKey(event, static_cast<uint16_t>(SDL_GetModState()));
  // Once the program has ended, any key of its own (Ctrl+C too) closes the last screen.
  if (waitingToClose_ && (key.action == WindowKeyAction::kBreak ||
                          (key.action == WindowKeyAction::kCharacter && !key.characters.empty()))) {
    display.closeRequested = true;
    return;
  }
  switch (key.action) {
    case WindowKeyAction::kCharacter:
      for (const char c : key.characters) QueueKey(static_cast<uint8_t>(c));
      break;
    case WindowKeyAction::kToggleFullscreen:
      display.presenter->ToggleFullscreen();
      display.presenter->Invalidate();
      display.redraw = true;
      Tell(display, display.presenter->IsFullscreen() ? "fullscreen (Alt+Enter or F11: a window)"
                                                      : "in a window");
      break;
    case WindowKeyAction::kScreenshot:
      TakeScreenshot(display);
      break;
    case WindowKeyAction::kShownScreenshot:
      TakeShownScreenshot(display);
      break;
    case WindowKeyAction::kSwitchLook:
      if (display.lookSwitchedNs >= 0 && SteadyNs() - display.lookSwitchedNs < kLookKeyHeldNs) {
        break;
      }
      display.lookSwitchedNs = SteadyNs();
      // The other look from the next turn on, which makes the window anew.
      display.look =
          display.presenter->ShownLook() == Look::kCrt ? LookChoice::kSharp : LookChoice::kCrt;
      display.lookCheck = true;
      display.lookByKey = true;
      Wake();
      break;
    case WindowKeyAction::kBreak:
      RequestBreak(kExitInterrupt);
      break;
    case WindowKeyAction::kPause:
      TogglePause(display);
      break;
    case WindowKeyAction::kVolumeUp:
      ChangeVolume(display, 1, false);
      break;
    case WindowKeyAction::kVolumeDown:
      ChangeVolume(display, -1, false);
      break;
    case WindowKeyAction::kMute:
      ChangeVolume(display, 0, true);
      break;
  }
}

void SdlHost::TakeScreenshot(DisplayThreadState& display) {
  // The emulated picture alone: the host's line over it is the window's, not the PC's.
  std::string error;
  ScreenshotFiles files;
  bool saved = false;
  if (!graphics_.load()) ShowText(display);  // the newest text screen, not one a key came before
  if (display.showing == Showing::kText) {
    saved = SaveScreenshot(display.textPixels.data(), pc::kTextPictureWidth, pc::kTextPictureHeight,
                           display.text.dac.data(), options_.screenshotFolder, files, error);
  } else {
    saved = SaveScreenshot(*display.shown, options_.screenshotFolder, files, error);
  }
  Tell(display, saved ? "screenshot saved: " + files.raw + " and " + NameOf(files.monitor)
                      : "screenshot not saved: " + error);
}

void SdlHost::TakeShownScreenshot(DisplayThreadState& display) {
  // The picture as the window shows it, in its look; never the host's line over it.
  std::string error;
  std::string path;
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  Presenter& presenter = *display.presenter;
  bool saved = false;
  if (!presenter.IsOpen() || !presenter.ReadShownPicture(pixels, width, height)) {
    error = "the window's picture cannot be read";
  } else {
    const char* look = presenter.ShownLook() == Look::kCrt ? "crt" : "sharp";
    saved = SaveShownScreenshot(pixels.data(), width, height, look, options_.screenshotFolder, path,
                                error);
  }
  display.redraw = true;  // the window again with its line
  Tell(display, saved ? "screenshot saved: " + path : "screenshot not saved: " + error);
}

}  // namespace hosts::sdl
