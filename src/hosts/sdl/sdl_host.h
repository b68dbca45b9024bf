// The real-time host: emulated time follows the wall clock, the program runs on a thread of its own
// while this thread shows the emulated screen (text mode and mode 13h) in one SDL window for the
// whole run, sound goes to the SDL audio device, keys come from the terminal and the window. Host
// layer.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/exit_codes.h"
#include "hosts/common/real_time_clock.h"
#include "hosts/sdl/audio_output.h"
#include "hosts/sdl/drawing.h"
#include "hosts/sdl/overlay.h"
#include "hosts/sdl/run_health.h"
#include "hosts/sdl/terminal.h"
#include "hosts/sdl/text_exchange.h"
#include "hosts/sdl/thread_state.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/text_mode.h"
#include "platform/vga.h"

struct SDL_Window;
union SDL_Event;

namespace hosts {
class OutputFile;
}

namespace hosts::sdl {

class Presenter;
class FrameExchange;
class X11;
struct Frame;

class SdlHost final : public pc::Host, private KeySink {
 public:
  struct Options {
    int inputFd = STDIN_FILENO;          // keys
    int outputFd = STDOUT_FILENO;        // the program's text
    int errorFd = STDERR_FILENO;         // error lines
    bool handleSignals = true;           // SIGINT, SIGTERM, SIGHUP break the run while it runs
    std::string screenshotFolder = ".";  // where F12 saves (made when missing)
    // The folder whose settings file keeps the volume between runs; empty: it is not kept.
    std::string settingsFolder;
    int volume = kVolumeSteps;              // the sound's volume at the start, 0 to kVolumeSteps
    Drawing drawing = Drawing::kAutomatic;  // how the window is drawn
    bool reportStats = false;  // at the end of Run, the run's figures in one line on errorFd
    // Run returns as soon as the program ends; otherwise the window keeps its last screen until a
    // key is pressed or the window is closed, as a PC's screen stays when a program returns.
    bool closeAtEnd = false;
    // The window's size when it opens; 0 x 0: one that fits the desktop.
    int windowWidth = 0;
    int windowHeight = 0;
    bool fullscreen = false;              // the window opens in desktop fullscreen
    LookChoice look = LookChoice::kAuto;  // the window's look (F10 switches it while it plays)
  };

  // Initialises SDL video and opens the audio device. Construct on the thread that is to show the
  // window (the process's main thread). Ready() tells whether there is a display.
  SdlHost() : SdlHost(Options{}) {}
  explicit SdlHost(Options options);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // True when SDL video is up; otherwise StartError() says why.
  bool Ready() const { return ready_; }
  // Why there is no display, for the user.
  const std::string& StartError() const { return startError_; }

  // Opens the window on the text screen, then runs `program` (typically pc::RunProgram) on a thread
  // of its own with the terminal in raw mode, while this thread handles the window, until the
  // program ends; without closeAtEnd the window then shows the last screen until a key (window or
  // terminal) or the window's close. Returns the program's exit code. A break (Ctrl+C, SIGINT,
  // SIGTERM, SIGHUP, the window closed while the program runs) makes the program end at its next
  // wait with the break's code; a program that does not end within a few seconds of a break is cut
  // off; a break signal while the last screen waits ends the run with the signal's code. However
  // it ends, the sound stops, the window closes and the terminal is as it was.
  int Run(const std::function<int()>& program);

  // One turn of the display: handles waiting SDL events, opens the window if it is not open, shows
  // the newest mode 13h frame or text screen (the text's blink and cursor by the clock). Run calls
  // it; tests call it to drive the host directly.
  void PumpDisplay();
  // Tests: draws the newest frame and reads the window's pixels (0xAARRGGBB) back.
  bool CaptureWindow(std::vector<uint32_t>& pixels, int& width, int& height);
  // The open window, or null (display thread).
  SDL_Window* Window() const;
  // True while the open window is fullscreen (display thread).
  bool Fullscreen() const;
  // The open window's SDL id, 0 when none (any thread).
  uint32_t WindowId() const { return windowId_.load(); }
  // The SDL audio driver in use, empty when there is none; for messages.
  std::string AudioDriver() const;
  // Why there is no sound output, for the user; empty when there is one (or no display).
  std::string AudioProblem() const;
  // How the open window is drawn: the SDL renderer's name, "surface" or "opengl crt"; empty when
  // closed (display thread).
  std::string DrawingName() const;
  // The look the open window shows (display thread).
  Look ShownLook() const;
  // The figures of the run so far (or of the last run), for the stats line and for tests; the
  // CPU time and the length are the process's since Run began (any thread).
  RunStats Stats() const;
  // Tests: the display frame that the text picture on screen shows (blink and cursor phase), -1
  // when the window shows no text (display thread).
  int64_t ShownTextFrame() const;
  // True while the ended program's last screen waits for a key (any thread).
  bool WaitingToClose() const { return waitingToClose_.load(); }
  // From the next Run on, a line of the frame log (hosts/common/frame_log.h) for each retrace in
  // mode 13h goes to `file`, which the run commits once the program has ended; a run cut off
  // leaves nothing under its name. Before Run (display thread).
  void SetFrameLog(std::unique_ptr<OutputFile> file);
  // True while the user has the run paused (any thread).
  bool Paused();
  // The sound's volume in steps and whether it is muted, as the keys left them (display thread).
  int Volume() const;
  bool Muted() const;
  // Tests: the host's line over the picture now, empty for none (display thread).
  std::string OverlayLine() const;

  // pc::Host, called on the program's thread.
  // The wall clock since Run began, in dots; a wait ends exactly at its target, so a late
  // wake-up holds the clock back until the next wait makes it up.
  int64_t Now() override;
  // Sleeps until the wall clock reaches `dots`; on a break ends the program with its code.
  void WaitUntil(int64_t dots) override;
  // Moves the keys queued by the terminal and the window into the keyboard buffer; on a break
  // ends the program.
  void PollInput() override;
  // Sleeps until a key is queued; the window is a keyboard too, so only with standard input ended
  // and no window open does it end the program with an error line and pc::kExitNoInput.
  void WaitForInput() override;
  // Writes to standard output as it stands.
  void ConsoleOut(std::string_view bytes) override;
  // Clears a terminal and homes its cursor; writes nothing to output that is not a terminal.
  void ConsoleClear() override;
  // Writes the line to standard error.
  void ErrorLine(std::string_view line) override;
  // One line naming the data file and why; the first time, one more when the data folder holds
  // none of the six, saying where to run the program.
  void FileFailed(std::string_view name, int error) override;
  // Has the display thread show the mode's picture in the window.
  void VideoModeChanged(pc::VideoMode mode) override;
  // Hands a changed picture to the display thread; never waits.
  void Retrace(int64_t frame, const uint8_t* screen, const uint8_t* dac) override;
  // Hands a changed text screen or text colours to the display thread; never waits.
  void TextScreenUpdated(pc::TextUpdate why, int64_t frame, const pc::TextScreen& screen,
                         const uint8_t* dac) override;
  // Whether the sound device opened at start-up.
  bool HasAudioOutput() override;
  // The sound device's rate.
  int AudioRate() override;
  // SDL's audio callback pulls from `source`.
  void StartAudio(pc::AudioSource* source) override;
  // Once this returns the source is not pulled again.
  void StopAudio() override;

 private:
  // KeySink, for the terminal's reader and the window's keys (any thread).
  // Queues a character for the next PollInput.
  void QueueKey(uint8_t character) override;
  // Records the first break; the program ends at its next wait.
  void RequestBreak(int exitCode) override;
  // Records the first break with what the user is told at the end of the run (null: nothing).
  void Break(int exitCode, const char* message);
  // Records that no key will come from standard input.
  void InputEnded() override;

  // The display thread also wakes this often with nothing to do, so that a lost wake-up can only
  // delay it, never stop it.
  static constexpr int kIdleWakeMs = 100;
  // The steady clock in nanoseconds, the real-time clock's source.
  static int64_t SteadyNs();

  // What the window shows.
  enum class Showing { kNothing, kText, kGraphics };
  struct DisplayThreadState;
  struct Input;

  // Display thread: an SDL event (quit, window, keys).
  void HandleEvent(DisplayThreadState& display, const SDL_Event& event);
  // Display thread: a key in the window, for the program or for the host.
  void HandleKey(DisplayThreadState& display, const SDL_Event& event);
  // Display thread: the frame on screen as a shot in the screenshot folder.
  void TakeScreenshot(DisplayThreadState& display);
  // Display thread: the picture as the window shows it, in its look, as a shot.
  void TakeShownScreenshot(DisplayThreadState& display);
  // Display thread: the look the choice wants at the window's size, and the window made anew in
  // it when it shows another; before anything else of a turn uses the presenter.
  void FollowLook(DisplayThreadState& display);
  // Display thread: a new presenter in the old one's place, in `look`, showing what it showed.
  void SwitchLook(DisplayThreadState& display, Look look);
  // Display thread: pauses the run or lets it go on.
  void TogglePause(DisplayThreadState& display);
  // Display thread: the volume `step`s up or down, or the mute toggled; said on the picture and
  // on standard error, and a new volume kept in the settings.
  void ChangeVolume(DisplayThreadState& display, int step, bool toggleMute);
  // Display thread: `text` over the picture for a while and, after "korvessa: ", on standard
  // error.
  void Tell(DisplayThreadState& display, const std::string& text);
  // Display thread: the pause as the program's thread holds it, the display's schedule moved on
  // by the time paused, and the window's line and title to match.
  void FollowPause(DisplayThreadState& display);
  // Display thread: a window destroyed by another X client is taken as closed.
  void CheckWindowDestroyed(DisplayThreadState& display);
  // Display thread: opens the window unless it is open or failed to open in this run.
  void OpenWindow(DisplayThreadState& display);
  // Display thread: takes a text screen handed over and draws it when it or the blink and cursor
  // phase changed.
  void ShowText(DisplayThreadState& display);
  // Display thread: the display frame now on the emulated clock's grid, at least the last one the
  // program reported (the wall clock leads the emulated clock by at most a late wake-up); while
  // paused, the frame the pause began at.
  static int64_t TextFrameNow(const DisplayThreadState& display);
  // Display thread: how long to sleep for events: until the text picture's next blink or cursor
  // step while text is shown, otherwise the idle wake.
  static int WaitMs(const DisplayThreadState& display);
  // Display thread, after the program has ended: the last screen until a key, the window's close
  // or a break.
  void WaitToClose();
  // Wakes the display thread: through woken_ while no window is open, otherwise with an SDL
  // event (at most one waits at a time).
  void Wake();
  // The break's exit code, 0 when none.
  int BreakCode();
  // Program thread, with the input locked: while the user has the run paused, stands still (the
  // sound held, the emulated clock and its schedule stopped) until the pause ends or a break
  // comes.
  void HoldWhilePaused(Locked<Input>& input);
  // The last way out, for a program that does not stop after a break and for a display that went
  // away: sound off, terminal back, `why` (and the figures when asked for), exit with `code`.
  [[noreturn]] void EndNow(int code, std::string_view why);
  // The X server's connection was lost (`host`: this host); ends the run through EndNow.
  [[noreturn]] static void DisplayLost(void* host);

  // Made by the constructor and kept until the destructor; any thread reads them, and each of the
  // objects is safe for the threads that use it (see their headers).
  Options options_;
  bool ready_ = false;
  bool videoInitialised_ = false;
  std::string startError_;
  uint32_t wakeEventType_ = 0;
  std::unique_ptr<Terminal> terminal_;     // Start and Stop on the display thread, writes any
  std::unique_ptr<AudioOutput> audio_;     // locked with SDL's audio callback where it must be
  std::unique_ptr<X11> x11_;               // null unless SDL video runs on X
  std::unique_ptr<FrameExchange> frames_;  // program thread to display thread: mode 13h frames
  TextExchange texts_;                     // program thread to display thread: text screens

  // The thread that runs the program owns this while it runs; the display thread before and
  // after (and when a test calls the host's pc::Host side itself).
  struct ProgramThreadState {
    explicit ProgramThreadState(RealTimeClock::TimeSource source);
    RealTimeClock clock;                    // emulated time, on the steady clock
    std::unique_ptr<Frame> published;       // the last frame handed over
    std::unique_ptr<TextPicture> sentText;  // the last text screen handed over
    std::vector<uint8_t> arrived;           // keys moved out of the shared input
    std::unique_ptr<OutputFile> frameLog;   // the frame log under way, or null
    std::string frameLogError;              // why writing it failed; the run then ends with 74
    bool dataFolderHintGiven = false;       // FileFailed has said where to run the program
  };
  ThreadOwned<ProgramThreadState> program_;

  // The thread that made the host, which shows the window, owns this.
  struct DisplayThreadState {
    explicit DisplayThreadState(RealTimeClock::TimeSource source);
    std::unique_ptr<Presenter> presenter;
    // The program's clock as Run started it, for its schedule alone (DueNs, FrameAt), which the
    // program's waits do not change.
    RealTimeClock schedule;
    std::unique_ptr<Frame> shown;     // the frame on screen, for screenshots and to skip repeats
    TextPicture text;                 // the text screen shown
    bool haveText = false;            // text holds a screen
    std::vector<uint8_t> textPixels;  // text rendered, 720 x 400 DAC indices
    int64_t shownTextFrame = -1;      // the frame textPixels was rendered for
    Showing showing = Showing::kNothing;  // what the window's picture is
    bool closeRequested = false;          // a key or the close ends the last screen
    bool redraw = false;                  // the window is to be drawn at the end of this turn
    bool windowFailed = false;            // the window could not be opened in this run
    int64_t windowOpenedNs = 0;           // the steady clock at the last Open
    OverlayText overlay;                  // the host's line over the picture
    std::string overlayShown;             // the line the presenter was last given
    int volume = kVolumeSteps;            // the volume's step, as the keys left it
    bool muted = false;
    bool volumeNotKeptSaid = false;       // a failure to keep the volume has been told
    bool paused = false;                  // the window shows the run paused
    int64_t pausedNs = 0;                 // the time paused that `schedule` has been moved by
    int64_t heldSinceNs = -1;             // while the program stands for a pause, since when
    LookChoice look = LookChoice::kAuto;  // the look asked for, then as F10 left it
    bool lookCheck = true;                // FollowLook is to look at the choice again
    bool lookByKey = false;               // ... since F10 asked, which the picture answers
    bool glProbed = false;                // glRenderer holds the answer of a probe
    std::string glRenderer;               // the GL's renderer, empty when there is none
    bool lookProblemSaid = false;         // the crt look's fallback has been told
    bool glFailed = false;                // a presenter asked for crt could not have it
    // F10 makes the window anew while the key is down: the new window is told it is down (SDL
    // matches the keyboard's state on focus, after a release when the old one went), and that
    // press is not a new one. F10 is not acted on for a second after it was.
    int64_t lookSwitchedNs = -1;
  };
  ThreadOwned<DisplayThreadState> display_;

  // Keys and the break: written by the terminal's reader, the display thread (window keys, the
  // close) and Run; read and emptied by the program thread, which waits on it for keys and in its
  // waits for a break.
  struct Input {
    std::deque<uint8_t> keys;            // queued for the next PollInput
    int breakCode = 0;                   // 0 until the user breaks off
    const char* breakMessage = nullptr;  // what to tell the user about the break
    bool ended = true;                   // no key will come from standard input (none outside Run)
    // The pause: the user's choice, written by the display thread; the program's thread stands
    // still for it at its next wait, and writes when it began to (-1: it does not stand) and the
    // run's time paused so far.
    bool paused = false;
    int64_t heldSinceNs = -1;
    int64_t pausedNs = 0;
  };
  Guarded<Input> input_;
  // Wake was called since the display thread looked: it sleeps on this while no window is open.
  Guarded<bool> woken_;

  // The run's figures: each written by one thread, read by any (Stats, also on the last way out).
  struct Figures {
    // How the run keeps its pace. A retrace or a picture is late when it comes more than one
    // emulated frame (14.27 ms) after its due time; see Retrace and PumpDisplay.
    DurationTally retraceLateness{kFrameNs};    // program thread: retraces as the host takes them
    DurationTally pictureLateness{kFrameNs};    // display thread: changed pictures once presented
    std::atomic<int64_t> dropped{0};            // program thread: pictures replaced before taken
    std::atomic<int64_t> startNs{0};            // display thread: the steady clock when Run began
    std::atomic<int64_t> cpuAtStartNs{0};       // display thread: the process's CPU time then
    std::atomic<int64_t> glDriverAtStartNs{0};  // display thread: the GL driver's threads' then
    std::atomic<int64_t> glFrames{0};           // display thread: pictures drawn in crt
    std::atomic<int64_t> glFrameNs{0};          // display thread: ... their draw to present
  };
  Figures figures_;

  // Flags between the threads, each with one writer.
  // The video mode: the program thread writes it (Run too, while no program runs), the display
  // thread reads it.
  std::atomic<bool> graphics_{false};
  std::atomic<bool> programEnded_{false};  // the program thread writes, the display reads
  // The ended program's exit code, -1 while it runs: the program thread writes it, any way out
  // reads it (a display lost at the last screen ends with it).
  std::atomic<int> endedCode_{-1};
  // The frame log's temporary while one is under way: written before Run, read on the last way
  // out, which removes it.
  std::string frameLogTemporary_;
  std::atomic<uint32_t> windowId_{0};        // the display thread writes, any thread reads
  std::atomic<bool> waitingToClose_{false};  // the display thread writes, any thread reads
  // A wake-up event is on its way: Wake sets it (any thread), the display thread clears it before
  // it looks.
  std::atomic<bool> wakePending_{false};
};

}  // namespace hosts::sdl
