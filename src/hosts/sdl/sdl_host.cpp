// The real-time host: its making, a run from start to every way out, and what the threads share
// (the keys and the break, the wake-up of the display thread, the run's figures). What each
// thread does alone is in sdl_host_display.cpp and sdl_host_program.cpp. Host layer.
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

#include "hosts/common/output_file.h"
#include "hosts/sdl/audio_output.h"
#include "hosts/sdl/frame_exchange.h"
#include "hosts/sdl/presenter.h"
#include "hosts/sdl/x11.h"
#include "platform/machine.h"

namespace hosts::sdl {
namespace {

using Clock = std::chrono::steady_clock;

// After a break the program ends at its next wait, a frame or so later; one that is still
// computing after this long is not waited for.
constexpr auto kBreakGrace = std::chrono::seconds(3);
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

int64_t SdlHost::SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

SdlHost::ProgramThreadState::ProgramThreadState(RealTimeClock::TimeSource source) : clock(source) {}

SdlHost::DisplayThreadState::DisplayThreadState(RealTimeClock::TimeSource source)
    : presenter(std::make_unique<Presenter>()),
      schedule(source),
      shown(std::make_unique<Frame>()) {}

SdlHost::SdlHost(Options options)
    : options_(std::move(options)),
      terminal_(std::make_unique<Terminal>(options_.inputFd, options_.outputFd, options_.errorFd)),
      frames_(std::make_unique<FrameExchange>()),
      program_("the program thread's state", SteadyNs),
      display_("the display thread's state", SteadyNs) {
  // The host handles SIGINT and SIGTERM itself; SDL's handlers would turn them into SDL_QUIT.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A busy X server refuses connections for a moment (its queue of connections waiting to be
  // accepted is full) and SDL then falls back to a driver without a display: try again a few
  // times before believing there is no display.
  const bool displayNamed =
      std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  X11::DropStrayWakeUpErrors();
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
  // On X the window's own end comes only as an X event (DestroyNotify), which SDL passes on only
  // as a system event.
  if (x11_) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  display_.Get().presenter = std::make_unique<Presenter>(x11_.get());
  wakeEventType_ = SDL_RegisterEvents(1);
  audio_ = std::make_unique<AudioOutput>();
  display_.Get().volume = std::clamp(options_.volume, 0, kVolumeSteps);
  display_.Get().look = options_.look;
  audio_->SetVolume(display_.Get().volume);
  ready_ = true;
}

SdlHost::~SdlHost() {
  terminal_->Stop();
  display_.Get().presenter.reset();
  audio_.reset();
  x11_.reset();  // while SDL's libX11 is still there
  if (videoInitialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int SdlHost::Run(const std::function<int()>& program) {
  if (!ready_) return kExitNoDisplay;
  {
    auto input = input_.Lock();
    input->keys.clear();
    input->breakCode = 0;
    input->breakMessage = nullptr;
    input->ended = false;
    input->paused = false;
    input->heldSinceNs = -1;
    input->pausedNs = 0;
  }
  DisplayThreadState& display = display_.Get();
  // The program's state is this thread's until the program's thread starts.
  ProgramThreadState& before = program_.Get();
  programEnded_ = false;
  endedCode_ = -1;
  display.windowFailed = false;
  display.closeRequested = false;
  display.overlay = OverlayText{};
  display.paused = false;
  display.pausedNs = 0;
  display.heldSinceNs = -1;
  figures_.retraceLateness.Reset();
  figures_.pictureLateness.Reset();
  figures_.dropped = 0;
  audio_->ResetHealth();
  figures_.cpuAtStartNs = ProcessCpuNs();
  figures_.glDriverAtStartNs = GlDriverThreadsCpuNs();
  figures_.glFrames = 0;
  figures_.glFrameNs = 0;
  before.clock.Start();
  display.schedule = before.clock;
  figures_.startNs = before.clock.DueNs(0);
  // The screen as the program finds it (the text mode the machine starts in) until it writes.
  graphics_ = pc::CurrentVideoMode() == pc::VideoMode::kMode13h;
  before.sentText.reset();
  TextPicture first;
  first.screen = pc::CurrentTextScreen();
  std::memcpy(first.dac.data(), pc::DacState(), pc::kDacBytes);
  texts_.Publish(first);
  // The window is there before the program runs, so that its first screen and its first key
  // wait have a window, and a run without one never starts.
  PumpDisplay();
  if (!display.presenter->IsOpen()) {
    input_.Lock()->ended = true;
    return kExitNoDisplay;
  }
  terminal_->Start(*this, options_.handleSignals);

  int code = kExitInternalError;
  std::thread worker([&] {
    program_.Adopt();
    try {
      code = program();
    } catch (const std::exception& failure) {
      ErrorLine(std::string("korvessa: internal error: ") + failure.what());
    } catch (...) {
      ErrorLine("korvessa: internal error");
    }
    endedCode_ = code;
    programEnded_ = true;
    Wake();
  });

  std::optional<Clock::time_point> cutOffAt;
  while (!programEnded_) {
    if (display.presenter->IsOpen()) {
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, WaitMs(display)) != 0) HandleEvent(display, event);
    } else {
      // Without a window SDL cannot sleep until an event comes: it polls every millisecond, which
      // costs some per cent of a core at the menu. Nothing it could report matters then, so the
      // thread sleeps until Wake.
      auto woken = woken_.Lock();
      woken.WaitFor(std::chrono::milliseconds(kIdleWakeMs), [](bool w) { return w; });
      *woken = false;
    }
    PumpDisplay();
    if (!cutOffAt && BreakCode() != 0) cutOffAt = Clock::now() + kBreakGrace;
    if (cutOffAt && !programEnded_ && Clock::now() >= *cutOffAt) {
      EndNow(BreakCode(), "korvessa: the program did not stop after the break; ending it");
    }
  }
  worker.join();
  program_.Adopt();  // back to this thread, with the program's thread gone
  // A pause asked for as the program ended has nothing left to stop.
  input_.Lock()->paused = false;
  FollowPause(display);
  ProgramThreadState& after = program_.Get();
  if (after.frameLog) {
    // The log of the run as far as it went, whole; one that could not be written is not left.
    std::string error = after.frameLogError;
    if (!error.empty()) {
      after.frameLog->Abandon();
    } else {
      after.frameLog->Commit(error);
    }
    after.frameLog.reset();
    frameLogTemporary_.clear();
    if (!error.empty()) {
      ErrorLine("korvessa: " + error);
      code = kExitOutputFailed;
      endedCode_ = code;
    }
  }

  // The platform's way out has stopped the music already; this covers every other way.
  audio_->Stop();
  // The figures are the program's: the time its last screen stays is not part of them.
  const RunStats stats = Stats();
  const bool broken = BreakCode() != 0;
  if (!broken && !options_.closeAtEnd && display.presenter->IsOpen()) WaitToClose();
  display.presenter->Close();
  windowId_ = 0;
  graphics_ = false;
  display.showing = Showing::kNothing;
  terminal_->Stop();
  const char* message = nullptr;
  {
    auto input = input_.Lock();
    input->ended = true;
    // The program has ended by the last screen, so its code stands however the screen is closed,
    // a break signal too; the line still says why it closed.
    if (input->breakCode != 0 && (!broken || input->breakCode == code)) {
      message = input->breakMessage;
    }
  }
  if (message != nullptr) ErrorLine(message);
  if (options_.reportStats) ErrorLine(FormatStats(stats));
  return code;
}

void SdlHost::WaitToClose() {
  DisplayThreadState& display = display_.Get();
  display.presenter->SetTitle(kEndedTitle);
  waitingToClose_ = true;
  for (;;) {
    {
      auto input = input_.Lock();
      // A key from the terminal, or one the program left unread, closes it as well.
      if (input->breakCode != 0 || !input->keys.empty()) break;
    }
    if (display.closeRequested || !display.presenter->IsOpen()) break;
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, WaitMs(display)) != 0) HandleEvent(display, event);
    PumpDisplay();
  }
  waitingToClose_ = false;
}

void SdlHost::EndNow(int code, std::string_view why) {
  // Two threads may meet the same end at once (a lost X server fails the calls of each thread
  // that talks to it): the first one says why and ends the process; any other waits for that.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) pause();
  }
  ErrorLine(why);
  // A frame log under way is not left half written under a temporary name.
  if (!frameLogTemporary_.empty()) unlink(frameLogTemporary_.c_str());
  // Stop, not Close: the program's thread may be starting or stopping the sound at this moment,
  // which the device lock orders against Stop but not against closing the device under it.
  if (audio_) audio_->Stop();
  RestoreTerminalNow();
  if (options_.reportStats) ErrorLine(FormatStats(Stats()));
  std::_Exit(code);
}

void SdlHost::DisplayLost(void* host) {
  // At the last screen the program has ended: its code stands.
  auto* self = static_cast<SdlHost*>(host);
  const int ended = self->endedCode_.load();
  self->EndNow(ended >= 0 ? ended : kExitNoDisplay,
               "korvessa: the display went away (the connection to the X server was lost)");
}

void SdlHost::SetFrameLog(std::unique_ptr<OutputFile> file) {
  frameLogTemporary_ = file ? file->TemporaryPath() : std::string();
  program_.Get().frameLog = std::move(file);
}

bool SdlHost::Paused() { return input_.Lock()->paused; }

int SdlHost::Volume() const { return display_.Get().volume; }

bool SdlHost::Muted() const { return display_.Get().muted; }

std::string SdlHost::OverlayLine() const { return display_.Get().overlay.Current(SteadyNs()); }

RunStats SdlHost::Stats() const {
  RunStats stats;
  const DurationTally& retraces = figures_.retraceLateness;
  const DurationTally& pictures = figures_.pictureLateness;
  stats.frames = retraces.Count();
  stats.framesLate = retraces.Over();
  stats.worstFrameMs = Milliseconds(retraces.LongestNs());
  if (stats.frames > 0) stats.worstFrameAt = FrameSeconds(retraces.LongestWhere());
  stats.pictures = pictures.Count();
  stats.picturesLate = pictures.Over();
  stats.picturesDropped = figures_.dropped.load();
  stats.worstPictureMs = Milliseconds(pictures.LongestNs());
  if (stats.pictures > 0) stats.worstPictureAt = FrameSeconds(pictures.LongestWhere());
  if (audio_) {
    if (audio_->Available()) stats.audioBufferFrames = audio_->BufferFrames();
    stats.audioCallbacks = audio_->Callbacks();
    stats.underruns = audio_->Gaps().Over();
    stats.longestGapMs = Milliseconds(audio_->Gaps().LongestNs());
  }
  stats.glFrames = figures_.glFrames.load();
  if (stats.glFrames > 0) {
    stats.glFrameMs =
        static_cast<double>(figures_.glFrameNs.load()) / 1e6 / static_cast<double>(stats.glFrames);
  }
  const int64_t wallNs = SteadyNs() - figures_.startNs.load();
  stats.seconds = static_cast<double>(wallNs) / 1e9;
  if (wallNs > 0) {
    const int64_t cpuNs = ProcessCpuNs() - figures_.cpuAtStartNs.load();
    const int64_t glDriverNs = GlDriverThreadsCpuNs() - figures_.glDriverAtStartNs.load();
    stats.cpuPercent = 100.0 * static_cast<double>(cpuNs) / static_cast<double>(wallNs);
    stats.glDriverCpuPercent =
        100.0 * static_cast<double>(glDriverNs) / static_cast<double>(wallNs);
    stats.ownCpuPercent = stats.cpuPercent - stats.glDriverCpuPercent;
  }
  return stats;
}

std::string SdlHost::AudioDriver() const {
  return audio_ && audio_->Available() ? audio_->Driver() : std::string();
}

std::string SdlHost::AudioProblem() const { return audio_ ? audio_->Problem() : std::string(); }

void SdlHost::Wake() {
  *woken_.Lock() = true;
  woken_.Notify();
  if (!ready_ || wakePending_.exchange(true)) return;
  SDL_Event event{};
  event.type = wakeEventType_;
  SDL_PushEvent(&event);  // takes SDL's queue lock only for the copy
}

int SdlHost::BreakCode() { return input_.Lock()->breakCode; }

void SdlHost::QueueKey(uint8_t character) {
  input_.Lock()->keys.push_back(character);
  input_.Notify();
  if (waitingToClose_) Wake();  // a terminal key closes the last screen
}

void SdlHost::RequestBreak(int exitCode) { Break(exitCode, BreakMessage(exitCode)); }

void SdlHost::Break(int exitCode, const char* message) {
  {
    auto input = input_.Lock();
    if (input->breakCode == 0) {
      input->breakCode = exitCode;
      input->breakMessage = message;
    }
  }
  input_.Notify();
  Wake();
}

void SdlHost::InputEnded() {
  input_.Lock()->ended = true;
  input_.Notify();
}

}  // namespace hosts::sdl
