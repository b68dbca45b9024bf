// The web host: the page's clock, its keys, the picture it shows and the sound it plays. Host
// layer.
#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>

#include "hosts/common/dac_colours.h"
#include "hosts/common/frame_log.h"
#include "intro/entry.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/program.h"

// The bodies of EM_JS and EM_ASYNC_JS are JavaScript, which clang-format would break apart.
// clang-format off
// Sleeps for `ms` milliseconds of the page's clock, the browser running meanwhile; 0 yields once
// without a timer's delay. With `wakeable`, a key or a click from the page ends it early.
EM_ASYNC_JS(void, WebSleep, (double ms, int wakeable), {
  await new Promise((resolve) => Module.korvessaSleep(ms, wakeable !== 0, resolve));
});
// Tells the page that a run started, that its first key went to the program, or that it ended
// with `code`.
EM_JS(void, WebRunStarted, (), { Module.korvessaRunStarted(); });
EM_JS(void, WebMenuLeft, (), { Module.korvessaMenuLeft(); });
EM_JS(void, WebRunEnded, (int code), { Module.korvessaRunEnded(code); });
// Tells the page that the picture changed: it draws it at its next animation frame.
EM_JS(void, WebPictureChanged, (), { Module.korvessaPictureChanged(); });
// An error line of the machine, for the page's console.
EM_JS(void, WebErrorLine, (const char* line), { console.error(UTF8ToString(line)); });
// clang-format on

namespace hosts::web {
namespace {

// The page's clock (performance.now()) in nanoseconds, less the time the run stood paused: the
// clock the run's emulated time follows. The page has one host, which pauses it.
struct PausableClock {
  int64_t pausedNs = 0;   // the pauses so far
  int64_t pausedAt = -1;  // the page's clock when the pause now in force began; -1: none
};
PausableClock pageClock;
int64_t RawPageNs() { return static_cast<int64_t>(emscripten_get_now() * 1e6); }
int64_t PageNs() {
  return (pageClock.pausedAt >= 0 ? pageClock.pausedAt : RawPageNs()) - pageClock.pausedNs;
}
int64_t MillisecondsToNs(double ms) { return static_cast<int64_t>(ms * 1e6); }
double NsToMilliseconds(int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Waits shorter than this are not slept: the browser's timers are no finer (and clamp nested
// timers to 4 ms), so the emulated clock runs ahead of the page's by as much until the next wait.
constexpr double kShortestSleepMs = 2.0;
// The virtual clock lets the browser in this often, in display frames (about 3.6 s of virtual
// time): often enough for the page to show progress and take keys, rarely enough that a whole
// run costs only a few dozen turns of the browser's event loop.
constexpr int64_t kVirtualYieldFrames = 256;
// How long the real-time clock holds at the end of a wait before it follows the page's clock: the
// page's clock moves in steps of about 0.1 ms (browsers coarsen it), more than the 64-microsecond
// retrace.
constexpr int64_t kClockHoldNs = 1'000'000;
// While the program waits for a key, it looks again this often even when no key wakes it.
constexpr double kKeyWaitMs = 250.0;
// Sound that fell due unplayed is rendered and dropped in blocks of this many frames.
constexpr int64_t kSkipBlockFrames = 4096;

// The picture in 4 bytes a pixel (red, green, blue, 255) from DAC indices and the 6-bit DAC.
void ToRgba(const uint8_t* indices, size_t count, const uint8_t* dac, uint8_t* rgba) {
  const DacTable table = DacToRgba(dac);
  for (size_t i = 0; i < count; ++i) std::memcpy(rgba + i * 4, &table[indices[i]], 4);
}

}  // namespace

WebHost::WebHost(Options options) : options_(options), clock_(PageNs, kClockHoldNs) {
  rgba_.assign(pc::kTextPictureBytes * 4, 0);
  for (size_t i = 3; i < rgba_.size(); i += 4) rgba_[i] = 0xff;
  indices_.assign(pc::kTextPictureBytes, 0);
}

int WebHost::Run(std::string_view typed) {
  keys_.insert(keys_.begin(), typed.begin(), typed.end());
  frameLog_.clear();
  console_.clear();
  stats_ = WebStats{};
  audioFrames_ = 0;
  clock_.Start();
  virtualNow_ = 0;
  lastYieldFrame_ = 0;
  graphics_ = false;
  text_ = pc::CurrentTextScreen();
  textFrame_ = 0;
  textFresh_ = true;
  running_ = true;
  menu_ = true;
  replayAsked_ = false;
  WebRunStarted();
  WebPictureChanged();
  pc::MachineConfig config;
  config.dataDir = "/data";
  const int code = pc::RunProgram(IntroMain, config);
  running_ = false;
  stats_.seconds = ElapsedMs() / 1000.0;
  // The last screen as the program left it, also on the virtual clock.
  if (options_.virtualClock && graphics_) {
    std::memcpy(screen_.data(), pc::ScreenMemory(), pc::kScreenBytes);
    std::memcpy(dac_.data(), pc::DacState(), pc::kDacBytes);
    screenFresh_ = true;
  }
  WebPictureChanged();
  WebRunEnded(code);
  return code;
}

void WebHost::WaitForReplay() {
  keys_.clear();  // what the program left unread starts nothing
  replayAsked_ = false;
  while (!replayAsked_) WebSleep(kKeyWaitMs, 1);
  keys_.clear();
}

void WebHost::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (paused) {
    pageClock.pausedAt = RawPageNs();
  } else {
    pageClock.pausedNs += RawPageNs() - pageClock.pausedAt;
    pageClock.pausedAt = -1;
    EM_ASM({ Module.korvessaWake(); });
  }
}

void WebHost::QueueKey(uint8_t character) {
  if (!running_) {
    replayAsked_ = true;
  } else {
    keys_.push_back(character);
  }
  EM_ASM({ Module.korvessaWake(); });
}

void WebHost::ClickRow(int row) {
  if (!running_) {
    QueueKey(' ');
    return;
  }
  if (row < 0 || row >= pc::kTextRows || graphics_) return;
  // A menu row starts with its letter and a full stop.
  const uint8_t* cells = pc::CurrentTextScreen().memory.data() + row * pc::kTextColumns * 2;
  if (cells[0] >= 'a' && cells[0] <= 'z' && cells[2] == '.') QueueKey(cells[0]);
}

double WebHost::ElapsedMs() const {
  if (options_.virtualClock) {
    return static_cast<double>(virtualNow_) / static_cast<double>(pc::kDotsPerMillisecond);
  }
  return NsToMilliseconds(clock_.ElapsedNs());
}

int64_t WebHost::TextFrameAt(double nowMs) const {
  // On the virtual clock the picture is the one of the last update; in real time it follows the
  // page's clock, at least the frame the program last reported.
  if (options_.virtualClock) return textFrame_;
  return std::max(textFrame_, clock_.FrameAt(MillisecondsToNs(nowMs)));
}

bool WebHost::UpdatePicture() {
  const double nowMs = NsToMilliseconds(PageNs());
  if (graphics_) {
    if (!screenFresh_ && shownGraphics_) return false;
    screenFresh_ = false;
    shownGraphics_ = true;
    shownTextFrame_ = -1;
    width_ = pc::kScreenWidth;
    height_ = pc::kScreenHeight;
    ToRgba(screen_.data(), pc::kScreenBytes, dac_.data(), rgba_.data());
    return true;
  }
  const int64_t frame = TextFrameAt(nowMs);
  if (!textFresh_ && !shownGraphics_ && shownTextFrame_ >= 0 &&
      !pc::TextPictureChanges(text_, shownTextFrame_, frame)) {
    return false;
  }
  textFresh_ = false;
  shownGraphics_ = false;
  shownTextFrame_ = frame;
  width_ = pc::kTextPictureWidth;
  height_ = pc::kTextPictureHeight;
  indices_.resize(pc::kTextPictureBytes);
  pc::RenderTextPicture(text_, frame, indices_.data());
  ToRgba(indices_.data(), pc::kTextPictureBytes, textDac_.data(), rgba_.data());
  return true;
}

double WebHost::NextTextChangeMs() const {
  if (graphics_ || options_.virtualClock || paused_) return -1;
  const double nowMs = NsToMilliseconds(PageNs());
  const int64_t next = pc::NextTextPictureStep(TextFrameAt(nowMs));
  return std::max(NsToMilliseconds(clock_.DueNs(next * pc::kDotsPerFrame)) - nowMs, 1.0);
}

const int16_t* WebHost::RenderAudio(int frames) {
  audio_.assign(static_cast<size_t>(std::max(frames, 0)) * 2, 0);
  if (source_ != nullptr && frames > 0) source_->Render(audio_.data(), static_cast<size_t>(frames));
  audioFrames_ += std::max(frames, 0);
  return audio_.data();
}

void WebHost::SkipAudio(int64_t frames) {
  if (frames <= 0) return;
  audioFrames_ += frames;
  if (source_ == nullptr) return;
  // The music kit has no way to jump: its sound is rendered to keep its place, and dropped.
  audio_.resize(static_cast<size_t>(kSkipBlockFrames) * 2);
  for (int64_t left = frames; left > 0; left -= kSkipBlockFrames) {
    source_->Render(audio_.data(), static_cast<size_t>(std::min(left, kSkipBlockFrames)));
  }
}

double WebHost::EmulatedMs() {
  return static_cast<double>(Now()) / static_cast<double>(pc::kDotsPerMillisecond);
}

WebStats WebHost::Stats() const {
  WebStats stats = stats_;
  if (running_) stats.seconds = ElapsedMs() / 1000.0;
  return stats;
}

int64_t WebHost::Now() {
  CheckMenuLeft();
  if (options_.virtualClock) return virtualNow_;
  return clock_.Now();
}

void WebHost::WaitUntil(int64_t dots) {
  if (options_.virtualClock) {
    if (dots <= virtualNow_) return;
    virtualNow_ = dots;
    YieldIfDue();
    return;
  }
  clock_.WaitUntil(dots, [this](int64_t dueNs) {
    for (;;) {
      // Paused, the page's clock stands: the wait sleeps until the pause ends.
      while (paused_) WebSleep(kKeyWaitMs, 1);
      const double left = NsToMilliseconds(dueNs - PageNs());
      if (left < kShortestSleepMs) return true;
      WebSleep(left, 0);
    }
  });
}

void WebHost::YieldIfDue() {
  const int64_t frame = virtualNow_ / pc::kDotsPerFrame;
  if (frame - lastYieldFrame_ < kVirtualYieldFrames) return;
  lastYieldFrame_ = frame;
  if (graphics_) {
    std::memcpy(screen_.data(), pc::ScreenMemory(), pc::kScreenBytes);
    std::memcpy(dac_.data(), pc::DacState(), pc::kDacBytes);
    screenFresh_ = true;
    WebPictureChanged();
  }
  WebSleep(0, 0);
  while (paused_) WebSleep(kKeyWaitMs, 1);
}

void WebHost::CheckMenuLeft() {
  if (menu_ && pc::MenuAnswered()) {
    menu_ = false;
    WebMenuLeft();
  }
}

void WebHost::PollInput() {
  CheckMenuLeft();
  if (paused_) return;  // the keys wait for the end of the pause
  while (!keys_.empty()) {
    pc::PushKey(keys_.front());  // a full buffer drops the key, as the BIOS did
    keys_.pop_front();
  }
}

void WebHost::WaitForInput() {
  // Time goes on while the program waits: the page's clock in real time, none on the virtual one.
  CheckMenuLeft();
  if (keys_.empty() || paused_) WebSleep(kKeyWaitMs, 1);
}

void WebHost::ConsoleOut(std::string_view bytes) {
  CheckMenuLeft();
  console_.append(bytes);
}

void WebHost::ConsoleClear() { console_.push_back('\f'); }

void WebHost::ErrorLine(std::string_view line) { WebErrorLine(std::string(line).c_str()); }

void WebHost::VideoModeChanged(pc::VideoMode mode) {
  CheckMenuLeft();
  graphics_ = mode == pc::VideoMode::kMode13h;
  if (graphics_) {
    screen_.fill(0);  // black until the first retrace
    screenFresh_ = true;
  } else {
    textFresh_ = true;
  }
  WebPictureChanged();
}

void WebHost::Retrace(int64_t frame, const uint8_t* screen, const uint8_t* dac) {
  frameLog_ += hosts::FrameLogLine(frame, Now(), screen, dac);
  frameLog_ += '\n';
  ++stats_.frames;
  if (options_.virtualClock) return;
  const double late = NsToMilliseconds(PageNs() - clock_.DueNs(pc::RetraceStart(frame)));
  if (late > kFrameMs) ++stats_.framesLate;
  stats_.worstFrameMs = std::max(stats_.worstFrameMs, late);
  // Holds and fades that end leave the same picture frame after frame: drawn once.
  if (std::memcmp(screen_.data(), screen, pc::kScreenBytes) == 0 &&
      std::memcmp(dac_.data(), dac, pc::kDacBytes) == 0) {
    return;
  }
  std::memcpy(screen_.data(), screen, pc::kScreenBytes);
  std::memcpy(dac_.data(), dac, pc::kDacBytes);
  screenFresh_ = true;
  WebPictureChanged();
}

void WebHost::TextScreenUpdated(pc::TextUpdate /*why*/, int64_t frame, const pc::TextScreen& screen,
                                const uint8_t* dac) {
  if (frame != textFrame_ || !(screen == text_) ||
      std::memcmp(dac, textDac_.data(), pc::kDacBytes) != 0) {
    text_ = screen;
    std::memcpy(textDac_.data(), dac, pc::kDacBytes);
    textFrame_ = frame;
    textFresh_ = true;
    WebPictureChanged();
  }
}

}  // namespace hosts::web
