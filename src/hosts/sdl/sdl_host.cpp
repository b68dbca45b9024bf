// The real-time host. Host layer.
//
// Longer than the other files on purpose: its two threads, the program's (the machine's calls:
// waits, keys, retraces, the text screen) and the window's (events, drawing, the last screen),
// meet in this class's state under one lock, and every function that takes the lock is here, so
// that the whole of that protocol, and every way out of a run, can be read in one place.
#include "hosts/sdl/sdl_host.h"

#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

#include "hosts/common/data_files.h"
#include "hosts/sdl/audio_output.h"
#include "hosts/sdl/frame_exchange.h"
#include "hosts/sdl/presenter.h"
#include "hosts/sdl/screenshot.h"
#include "hosts/sdl/window_keys.h"
#include "hosts/sdl/x11.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/program.h"

namespace hosts::sdl {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock in nanoseconds, the real-time clock's source.
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}
Clock::time_point SteadyTime(int64_t ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }

// After a break the program ends at its next wait, a frame or so later; one that is still
// computing after this long is not waited for.
constexpr auto kBreakGrace = std::chrono::seconds(3);
// The display thread also wakes this often with nothing to do, so that a lost wake-up can only
// delay it, never stop it.
constexpr int kIdleWakeMs = 100;
// Connections to the display server tried before giving up (about a second and a half in all).
constexpr int kDisplayAttempts = 10;
// The title while the ended program's last screen stays.
constexpr const char* kEndedTitle = "Korvessa - ended: press a key to close";

// The process's CPU time (user and system, all threads) so far.
int64_t ProcessCpuNs() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  const auto ns = [](const timeval& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<int64_t>(t.tv_usec) * 1000;
  };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

double Milliseconds(int64_t ns) { return static_cast<double>(ns) / 1e6; }
// When the retrace of `frame` is due, in seconds since the program started.
double FrameSeconds(int64_t frame) {
  return static_cast<double>(pc::RetraceStart(frame)) / static_cast<double>(pc::kDotClockHz);
}

// What the user is told when a break from the terminal ends the run.
const char* BreakMessage(int exitCode) {
  switch (exitCode) {
    case kExitInterrupt:
      return "korvessa: interrupted (Ctrl+C or SIGINT)";
    case kExitTerminated:
      return "korvessa: terminated (SIGTERM)";
    case kExitHangUp:
      return "korvessa: hung up (SIGHUP): the terminal went away";
    default:
      return nullptr;
  }
}

// When no display server answers, SDL falls back to drivers that show nothing; one that the
// user asked for by name (SDL_VIDEODRIVER) is taken as meant.
bool IsRealDisplay() {
  const char* current = SDL_GetCurrentVideoDriver();
  if (current == nullptr) return false;
  const std::string driver = current;
  if (driver != "offscreen" && driver != "dummy" && driver != "evdev") return true;
  const char* wanted = std::getenv("SDL_VIDEODRIVER");
  return wanted != nullptr && driver == wanted;
}

}  // namespace

SdlHost::SdlHost(Options options)
    : options_(std::move(options)),
      terminal_(std::make_unique<Terminal>(options_.inputFd, options_.outputFd, options_.errorFd)),
      presenter_(std::make_unique<Presenter>()),
      frames_(std::make_unique<FrameExchange>()),
      shown_(std::make_unique<Frame>()),
      clock_(SteadyNs) {
  // The host handles SIGINT and SIGTERM itself; SDL's handlers would turn them into SDL_QUIT.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A busy X server refuses connections for a moment (its queue of connections waiting to be
  // accepted is full) and SDL then falls back to a driver without a display: try again a few
  // times before believing there is no display.
  const bool displayNamed =
      std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  for (int attempt = 1;; ++attempt) {
    int failed = 0;
    {
      const QuietStandardError quiet;
      failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (failed == 0 && IsRealDisplay()) break;
    if (failed != 0) {
      startError_ = SDL_GetError();
      if (startError_.empty()) startError_ = "SDL video could not start";
    } else {
      startError_ = "no display server found; SDL offers only its \"" +
                    std::string(SDL_GetCurrentVideoDriver()) + "\" driver";
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (!displayNamed || attempt == kDisplayAttempts) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25 * attempt));
  }
  startError_.clear();
  videoInitialised_ = true;
  x11_ = X11::Open(&SdlHost::DisplayLost, this);
  presenter_ = std::make_unique<Presenter>(x11_.get());
  wakeEventType_ = SDL_RegisterEvents(1);
  audio_ = std::make_unique<AudioOutput>();
  ready_ = true;
}

SdlHost::~SdlHost() {
  terminal_->Stop();
  presenter_.reset();
  audio_.reset();
  x11_.reset();  // while SDL's libX11 is still there
  if (videoInitialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int SdlHost::Run(const std::function<int()>& program) {
  if (!ready_) return kExitNoDisplay;
  {
    std::lock_guard lock(mutex_);
    keys_.clear();
    breakCode_ = 0;
    breakMessage_ = nullptr;
    inputEnded_ = false;
  }
  programEnded_ = false;
  windowFailed_ = false;
  closeRequested_ = false;
  retraceLateness_.Reset();
  pictureLateness_.Reset();
  dropped_ = 0;
  audio_->ResetHealth();
  cpuAtStartNs_ = ProcessCpuNs();
  clock_.Start();
  // The screen as the program finds it (the text mode the machine starts in) until it writes.
  graphics_ = pc::CurrentVideoMode() == pc::VideoMode::kMode13h;
  sentText_.reset();
  {
    std::lock_guard lock(textMutex_);
    pendingText_.screen = pc::CurrentTextScreen();
    std::memcpy(pendingText_.dac.data(), pc::DacState(), pc::kDacBytes);
    pendingText_.frame = 0;
    textFresh_ = true;
  }
  // The window is there before the program runs, so that its first screen and its first key
  // wait have a window, and a run without one never starts.
  PumpDisplay();
  if (!presenter_->IsOpen()) {
    std::lock_guard lock(mutex_);
    inputEnded_ = true;
    return kExitNoDisplay;
  }
  terminal_->Start(*this, options_.handleSignals);

  int code = kExitInternalError;
  std::thread worker([&] {
    try {
      code = program();
    } catch (const std::exception& failure) {
      ErrorLine(std::string("korvessa: internal error: ") + failure.what());
    } catch (...) {
      ErrorLine("korvessa: internal error");
    }
    programEnded_ = true;
    Wake();
  });

  std::optional<Clock::time_point> cutOffAt;
  while (!programEnded_) {
    if (presenter_->IsOpen()) {
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, WaitMs()) != 0) HandleEvent(event);
    } else {
      // Without a window SDL cannot sleep until an event comes: it polls every millisecond, which
      // costs some per cent of a core at the menu. Nothing it could report matters then, so the
      // thread sleeps until Wake.
      std::unique_lock lock(wakeMutex_);
      wakeChanged_.wait_for(lock, std::chrono::milliseconds(kIdleWakeMs), [&] { return woken_; });
      woken_ = false;
    }
    PumpDisplay();
    if (!cutOffAt && BreakCode() != 0) cutOffAt = Clock::now() + kBreakGrace;
    if (cutOffAt && !programEnded_ && Clock::now() >= *cutOffAt) {
      EndNow(BreakCode(), "korvessa: the program did not stop after the break; ending it");
    }
  }
  worker.join();

  // The platform's way out has stopped the music already; this covers every other way.
  audio_->Stop();
  // The figures are the program's: the time its last screen stays is not part of them.
  const RunStats stats = Stats();
  const bool broken = BreakCode() != 0;
  if (!broken && !options_.closeAtEnd && presenter_->IsOpen()) WaitToClose();
  presenter_->Close();
  windowId_ = 0;
  graphics_ = false;
  showing_ = Showing::kNothing;
  terminal_->Stop();
  const char* message = nullptr;
  {
    std::lock_guard lock(mutex_);
    inputEnded_ = true;
    // A break signal while the last screen stayed ends the run as the signal would.
    if (!broken && breakCode_ != 0) code = breakCode_;
    if (breakCode_ != 0 && breakCode_ == code) message = breakMessage_;
  }
  if (message != nullptr) ErrorLine(message);
  if (options_.reportStats) ErrorLine(FormatStats(stats));
  return code;
}

void SdlHost::WaitToClose() {
  presenter_->SetTitle(kEndedTitle);
  waitingToClose_ = true;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // A key from the terminal, or one the program left unread, closes it as well.
      if (breakCode_ != 0 || !keys_.empty()) break;
    }
    if (closeRequested_ || !presenter_->IsOpen()) break;
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, WaitMs()) != 0) HandleEvent(event);
    PumpDisplay();
  }
  waitingToClose_ = false;
}

void SdlHost::FileFailed(std::string_view name, int error) {
  const std::string why = error != 0 ? std::strerror(error) : "it is not a regular file";
  ErrorLine("korvessa: cannot open " + std::string(name) + ": " + why);
  const std::string& folder = pc::CurrentMachineConfig().dataDir;
  if (dataFolderHintGiven_ || hosts::HoldsAnyDataFile(folder)) return;
  dataFolderHintGiven_ = true;
  ErrorLine("korvessa: " + (folder.empty() ? std::string("this folder") : "'" + folder + "'") +
            " holds none of the data files (korvessa.001 to korvessa.006): run korvessa in the "
            "folder that holds them, or pass --dir");
}

void SdlHost::EndNow(int code, std::string_view why) {
  // Two threads may meet the same end at once (a lost X server fails the calls of each thread
  // that talks to it): the first one says why and ends the process; any other waits for that.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) pause();
  }
  ErrorLine(why);
  if (audio_) audio_->Close();
  RestoreTerminalNow();
  if (options_.reportStats) ErrorLine(FormatStats(Stats()));
  std::_Exit(code);
}

void SdlHost::DisplayLost(void* host) {
  static_cast<SdlHost*>(host)->EndNow(
      kExitNoDisplay, "korvessa: the display went away (the connection to the X server was lost)");
}

RunStats SdlHost::Stats() const {
  RunStats stats;
  stats.frames = retraceLateness_.Count();
  stats.framesLate = retraceLateness_.Over();
  stats.worstFrameMs = Milliseconds(retraceLateness_.LongestNs());
  if (stats.frames > 0) stats.worstFrameAt = FrameSeconds(retraceLateness_.LongestWhere());
  stats.pictures = pictureLateness_.Count();
  stats.picturesLate = pictureLateness_.Over();
  stats.picturesDropped = dropped_.load();
  stats.worstPictureMs = Milliseconds(pictureLateness_.LongestNs());
  if (stats.pictures > 0) stats.worstPictureAt = FrameSeconds(pictureLateness_.LongestWhere());
  if (audio_) {
    if (audio_->Available()) stats.audioBufferFrames = audio_->BufferFrames();
    stats.audioCallbacks = audio_->Callbacks();
    stats.underruns = audio_->Gaps().Over();
    stats.longestGapMs = Milliseconds(audio_->Gaps().LongestNs());
  }
  const int64_t wallNs = clock_.ElapsedNs();
  stats.seconds = static_cast<double>(wallNs) / 1e9;
  if (wallNs > 0) {
    stats.cpuPercent =
        100.0 * static_cast<double>(ProcessCpuNs() - cpuAtStartNs_) / static_cast<double>(wallNs);
  }
  return stats;
}

int64_t SdlHost::DueNs(int64_t frame) const { return clock_.DueNs(pc::RetraceStart(frame)); }

void SdlHost::PumpDisplay() {
  if (!ready_) return;
  wakePending_ = false;  // before looking: a change after this wakes the thread again
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) HandleEvent(event);

  if (!presenter_->IsOpen() && !windowFailed_) {
    std::string error;
    const Presenter::Start start{options_.windowWidth, options_.windowHeight, options_.fullscreen};
    if (presenter_->Open(options_.drawing, start, error)) {
      showing_ = Showing::kNothing;
      windowOpenedNs_ = SteadyNs();
      windowId_ = SDL_GetWindowID(presenter_->Window());
      redraw_ = true;
    } else {
      windowFailed_ = true;  // said once; the run ends
      ErrorLine("korvessa: " + error);
      Break(kExitNoDisplay, nullptr);
    }
  }

  const bool graphics = graphics_.load();
  bool newPicture = false;
  const bool taken = frames_->Take();
  if (presenter_->IsOpen() && graphics && showing_ != Showing::kGraphics) {
    *shown_ = Frame{};  // black until the first retrace
    presenter_->Upload(*shown_);
    showing_ = Showing::kGraphics;
    redraw_ = true;
  } else if (presenter_->IsOpen() && !graphics) {
    ShowText();
  }
  if (taken && graphics && presenter_->IsOpen()) {
    const Frame& frame = frames_->Taken();
    // Holds and fades that end leave the same picture frame after frame: drawn once.
    if (!SamePicture(frame, *shown_)) {
      *shown_ = frame;
      presenter_->Upload(*shown_);
      redraw_ = true;
      newPicture = true;
    }
  }
  if (redraw_ && presenter_->IsOpen()) {
    presenter_->Draw();
    presenter_->Present();
  }
  redraw_ = false;
  // A picture's lateness: from its retrace's due time until it has been handed to the display
  // server, which includes the program's own lateness, the wake-up of this thread and the drawing.
  // Nothing can be shown before the window is there: the time it takes to open counts from when
  // it opened, not as lateness of the pictures that waited for it.
  if (newPicture) {
    const int64_t from = std::max(DueNs(shown_->index), windowOpenedNs_);
    pictureLateness_.Record(SteadyNs() - from, shown_->index);
  }
}

void SdlHost::ShowText() {
  bool fresh = false;
  {
    std::lock_guard lock(textMutex_);
    if (textFresh_) {
      text_ = pendingText_;
      textFresh_ = false;
      fresh = true;
    }
  }
  haveText_ = haveText_ || fresh;
  if (!haveText_) return;
  const int64_t frame = TextFrameNow();
  if (!fresh && showing_ == Showing::kText &&
      !pc::TextPictureChanges(text_.screen, shownTextFrame_, frame)) {
    return;
  }
  textPixels_.resize(pc::kTextPictureBytes);
  pc::RenderTextPicture(text_.screen, frame, textPixels_.data());
  presenter_->UploadPicture(textPixels_.data(), pc::kTextPictureWidth, pc::kTextPictureHeight,
                            text_.dac.data());
  shownTextFrame_ = frame;
  showing_ = Showing::kText;
  redraw_ = true;
}

int64_t SdlHost::TextFrameNow() const { return std::max(text_.frame, clock_.FrameAt(SteadyNs())); }

int SdlHost::WaitMs() const {
  if (showing_ != Showing::kText) return kIdleWakeMs;
  const int64_t next = pc::NextTextPictureStep(TextFrameNow());
  const int64_t ms = (clock_.DueNs(next * pc::kDotsPerFrame) - SteadyNs()) / 1'000'000 + 1;
  return static_cast<int>(std::clamp<int64_t>(ms, 1, kIdleWakeMs));
}

bool SdlHost::CaptureWindow(std::vector<uint32_t>& pixels, int& width, int& height) {
  if (!presenter_->IsOpen()) return false;
  presenter_->Draw();
  const bool read = presenter_->ReadPixels(pixels, width, height);
  presenter_->Present();
  return read;
}

SDL_Window* SdlHost::Window() const { return presenter_->Window(); }

bool SdlHost::Fullscreen() const { return presenter_->IsOpen() && presenter_->IsFullscreen(); }

std::string SdlHost::AudioDriver() const {
  return audio_ && audio_->Available() ? audio_->Driver() : std::string();
}

std::string SdlHost::AudioProblem() const { return audio_ ? audio_->Problem() : std::string(); }

std::string SdlHost::DrawingName() const { return presenter_->DrawingName(); }

void SdlHost::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      if (waitingToClose_) {
        closeRequested_ = true;
      } else {
        Break(kExitInterrupt, "korvessa: the window was closed");
      }
      break;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != windowId_.load()) break;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        if (waitingToClose_) {
          closeRequested_ = true;
        } else {
          Break(kExitInterrupt, "korvessa: the window was closed");
        }
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                 event.window.event == SDL_WINDOWEVENT_SHOWN ||
                 event.window.event == SDL_WINDOWEVENT_RESTORED) {
        presenter_->Invalidate();
        redraw_ = true;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      presenter_->Invalidate();
      redraw_ = true;
      break;
    case SDL_KEYDOWN:
    case SDL_TEXTINPUT:
      HandleKey(event);
      break;
    default:
      break;
  }
}

void SdlHost::HandleKey(const SDL_Event& event) {
  const WindowKey key = TranslateWindowKey(event, static_cast<uint16_t>(SDL_GetModState()));
  // Once the program has ended, any key of its own (Ctrl+C too) closes the last screen.
  if (waitingToClose_ && (key.action == WindowKeyAction::kBreak ||
                          (key.action == WindowKeyAction::kCharacter && !key.characters.empty()))) {
    closeRequested_ = true;
    return;
  }
  switch (key.action) {
    case WindowKeyAction::kCharacter:
      for (const char c : key.characters) QueueKey(static_cast<uint8_t>(c));
      break;
    case WindowKeyAction::kToggleFullscreen:
      presenter_->ToggleFullscreen();
      presenter_->Invalidate();
      redraw_ = true;
      break;
    case WindowKeyAction::kScreenshot:
      TakeScreenshot();
      break;
    case WindowKeyAction::kBreak:
      RequestBreak(kExitInterrupt);
      break;
  }
}

void SdlHost::TakeScreenshot() {
  std::string error;
  std::filesystem::path path;
  if (!graphics_.load()) ShowText();  // the newest text screen, not one a key came before
  if (showing_ == Showing::kText) {
    path = SaveScreenshot(textPixels_.data(), pc::kTextPictureWidth, pc::kTextPictureHeight,
                          text_.dac.data(), options_.screenshotFolder, nextScreenshot_, error);
  } else {
    path = SaveScreenshot(*shown_, options_.screenshotFolder, nextScreenshot_, error);
  }
  if (path.empty()) {
    ErrorLine("korvessa: screenshot not saved: " + error);
  } else {
    ErrorLine("korvessa: screenshot saved as " + path.filename().string());
  }
}

void SdlHost::Wake() {
  {
    std::lock_guard lock(wakeMutex_);
    woken_ = true;
  }
  wakeChanged_.notify_one();
  if (!ready_ || wakePending_.exchange(true)) return;
  SDL_Event event{};
  event.type = wakeEventType_;
  SDL_PushEvent(&event);  // takes SDL's queue lock only for the copy
}

int SdlHost::BreakCode() {
  std::lock_guard lock(mutex_);
  return breakCode_;
}

void SdlHost::QueueKey(uint8_t character) {
  {
    std::lock_guard lock(mutex_);
    keys_.push_back(character);
  }
  changed_.notify_all();
  if (waitingToClose_) Wake();  // a terminal key closes the last screen
}

void SdlHost::RequestBreak(int exitCode) { Break(exitCode, BreakMessage(exitCode)); }

void SdlHost::Break(int exitCode, const char* message) {
  {
    std::lock_guard lock(mutex_);
    if (breakCode_ == 0) {
      breakCode_ = exitCode;
      breakMessage_ = message;
    }
  }
  changed_.notify_all();
  Wake();
}

void SdlHost::InputEnded() {
  {
    std::lock_guard lock(mutex_);
    inputEnded_ = true;
  }
  changed_.notify_all();
}

int64_t SdlHost::Now() { return clock_.Now(); }

void SdlHost::WaitUntil(int64_t dots) {
  std::unique_lock lock(mutex_);
  if (breakCode_ == 0) {
    // Sleeps, never spins: retrace waits come here as one wait for the next edge.
    clock_.WaitUntil(dots, [&](int64_t dueNs) {
      const Clock::time_point deadline = SteadyTime(dueNs);
      changed_.wait_until(lock, deadline,
                          [&] { return breakCode_ != 0 || Clock::now() >= deadline; });
      return breakCode_ == 0;
    });
  }
  if (breakCode_ != 0) {
    const int code = breakCode_;
    lock.unlock();
    pc::Halt(code);
  }
}

void SdlHost::PollInput() {
  int code = 0;
  arrived_.clear();
  {
    std::lock_guard lock(mutex_);
    code = breakCode_;
    arrived_.assign(keys_.begin(), keys_.end());
    keys_.clear();
  }
  if (code != 0) pc::Halt(code);
  // A full keyboard buffer drops the key, as the BIOS does.
  for (const uint8_t key : arrived_) pc::PushKey(key);
}

void SdlHost::WaitForInput() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return breakCode_ != 0 || !keys_.empty() || (inputEnded_ && windowId_.load() == 0);
  });
  if (breakCode_ != 0) {
    const int code = breakCode_;
    lock.unlock();
    pc::Halt(code);
  }
  if (keys_.empty()) {
    lock.unlock();
    ErrorLine(
        "korvessa: standard input has ended, so the key the program waits for can never come");
    pc::Halt(pc::kExitNoInput);
  }
}

void SdlHost::ConsoleOut(std::string_view bytes) { terminal_->Write(bytes); }

void SdlHost::ConsoleClear() {
  // The text-mode switch clears the screen; output that is not a terminal has no screen.
  if (terminal_->OutputIsTerminal()) terminal_->Write("\x1b[2J\x1b[H");
}

void SdlHost::ErrorLine(std::string_view line) { terminal_->WriteError(line); }

void SdlHost::VideoModeChanged(pc::VideoMode mode) {
  graphics_ = mode == pc::VideoMode::kMode13h;
  published_.reset();  // the picture after a switch is handed over whatever it shows
  sentText_.reset();
  if (mode == pc::VideoMode::kText) {
    // The cleared screen at once, whether or not the program writes to it next.
    TextScreenUpdated(pc::TextUpdate::kChanged, Now() / pc::kDotsPerFrame, pc::CurrentTextScreen(),
                      pc::DacState());
  }
  changed_.notify_all();
  Wake();
}

void SdlHost::TextScreenUpdated(pc::TextUpdate /*why*/, int64_t frame, const pc::TextScreen& screen,
                                const uint8_t* dac) {
  // The display thread steps the blink and the cursor by the clock itself: only a change of the
  // screen or of its colours is handed over (the retraces of a text mode mostly bring neither).
  if (sentText_ && sentText_->screen == screen &&
      std::memcmp(sentText_->dac.data(), dac, pc::kDacBytes) == 0) {
    return;
  }
  if (!sentText_) sentText_ = std::make_unique<Text>();
  sentText_->screen = screen;
  std::memcpy(sentText_->dac.data(), dac, pc::kDacBytes);
  sentText_->frame = frame;
  {
    std::lock_guard lock(textMutex_);
    pendingText_ = *sentText_;
    textFresh_ = true;
  }
  Wake();
}

void SdlHost::Retrace(int64_t frame, const uint8_t* screen, const uint8_t* dac) {
  const int64_t began = SteadyNs();
  // The program's view of the pace: how long after its due time the host is handed a retrace.
  // Emulated time never runs ahead of the wall clock, so this is never negative; it grows when
  // the program computes through a retrace, or its thread wakes late from a wait.
  retraceLateness_.Record(began - DueNs(frame), frame);
  // Holds show the same picture for seconds: only a change is worth waking the display for.
  if (!published_ || std::memcmp(published_->screen.data(), screen, pc::kScreenBytes) != 0 ||
      std::memcmp(published_->dac.data(), dac, pc::kDacBytes) != 0) {
    if (!published_) published_ = std::make_unique<Frame>();
    published_->index = frame;
    std::memcpy(published_->screen.data(), screen, pc::kScreenBytes);
    std::memcpy(published_->dac.data(), dac, pc::kDacBytes);
    // While the window is still opening nobody takes frames; only a frame an open window missed
    // is a dropped picture.
    if (frames_->Publish(frame, screen, dac) && windowId_.load() != 0) ++dropped_;
    Wake();
  }
  // The copy and the wake-up are the host's work, not the emulated CPU's: the clock stands still
  // meanwhile, or they would use up much of the retrace the program is about to look for.
  clock_.StandStillSince(began);
}

bool SdlHost::HasAudioOutput() { return audio_ && audio_->Available(); }

int SdlHost::AudioRate() { return audio_ ? audio_->Rate() : 48'000; }

void SdlHost::StartAudio(pc::AudioSource* source) {
  if (audio_) audio_->Start(source);
}

void SdlHost::StopAudio() {
  if (audio_) audio_->Stop();
}

}  // namespace hosts::sdl
