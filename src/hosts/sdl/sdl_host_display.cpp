// The real-time host's display thread: the window's events and keys, the newest frame or text
// screen drawn, screenshots. Everything here runs on the thread that made the host and uses its
// DisplayThreadState. Host layer.
#include <SDL.h>

#include <algorithm>
#include <filesystem>

#include "hosts/sdl/frame_exchange.h"
#include "hosts/sdl/presenter.h"
#include "hosts/sdl/screenshot.h"
#include "hosts/sdl/sdl_host.h"
#include "hosts/sdl/window_keys.h"

namespace hosts::sdl {

void SdlHost::PumpDisplay() {
  if (!ready_) return;
  DisplayThreadState& display = display_.Get();
  Presenter& presenter = *display.presenter;
  wakePending_ = false;  // before looking: a change after this wakes the thread again
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) HandleEvent(display, event);

  if (!presenter.IsOpen() && !display.windowFailed) OpenWindow(display);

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
  if (display.redraw && presenter.IsOpen()) {
    presenter.Draw();
    presenter.Present();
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
  const Presenter::Start start{options_.windowWidth, options_.windowHeight, options_.fullscreen};
  if (display.presenter->Open(options_.drawing, start, error)) {
    display.showing = Showing::kNothing;
    display.windowOpenedNs = SteadyNs();
    windowId_ = SDL_GetWindowID(display.presenter->Window());
    display.redraw = true;
  } else {
    display.windowFailed = true;  // said once; the run ends
    ErrorLine("korvessa: " + error);
    Break(kExitNoDisplay, nullptr);
  }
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
  return std::max(display.text.frame, display.schedule.FrameAt(SteadyNs()));
}

int SdlHost::WaitMs(const DisplayThreadState& display) {
  if (display.showing != Showing::kText) return kIdleWakeMs;
  const int64_t next = pc::NextTextPictureStep(TextFrameNow(display));
  const int64_t ms =
      (display.schedule.DueNs(next * pc::kDotsPerFrame) - SteadyNs()) / 1'000'000 + 1;
  return static_cast<int>(std::clamp<int64_t>(ms, 1, kIdleWakeMs));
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
      break;
    case WindowKeyAction::kScreenshot:
      TakeScreenshot(display);
      break;
    case WindowKeyAction::kBreak:
      RequestBreak(kExitInterrupt);
      break;
  }
}

void SdlHost::TakeScreenshot(DisplayThreadState& display) {
  std::string error;
  std::filesystem::path path;
  if (!graphics_.load()) ShowText(display);  // the newest text screen, not one a key came before
  if (display.showing == Showing::kText) {
    path = SaveScreenshot(display.textPixels.data(), pc::kTextPictureWidth, pc::kTextPictureHeight,
                          display.text.dac.data(), options_.screenshotFolder,
                          display.nextScreenshot, error);
  } else {
    path = SaveScreenshot(*display.shown, options_.screenshotFolder, display.nextScreenshot, error);
  }
  if (path.empty()) {
    ErrorLine("korvessa: screenshot not saved: " + error);
  } else {
    ErrorLine("korvessa: screenshot saved as " + path.filename().string());
  }
}

}  // namespace hosts::sdl
