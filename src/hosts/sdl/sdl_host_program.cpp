// The real-time host's program side: the pc::Host calls the emulated machine makes on the thread
// that runs the program (waits, keys, output, retraces, the text screen, the sound), with its
// ProgramThreadState. Host layer.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "hosts/common/data_files.h"
#include "hosts/common/frame_log.h"
#include "hosts/common/output_file.h"
#include "hosts/common/printable.h"
#include "hosts/sdl/audio_output.h"
#include "hosts/sdl/frame_exchange.h"
#include "hosts/sdl/sdl_host.h"
#include "platform/machine.h"
#include "platform/program.h"

namespace hosts::sdl {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point SteadyTime(int64_t ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }

}  // namespace

int64_t SdlHost::Now() { return program_.Get().clock.Now(); }

void SdlHost::HoldWhilePaused(Locked<Input>& input) {
  if (!input->paused || input->breakCode != 0) return;
  RealTimeClock& clock = program_.Get().clock;
  const int64_t began = SteadyNs();
  input->heldSinceNs = began;
  // The device stops asking for sound, so the music kit stands where the clock stands.
  if (audio_) audio_->Hold();
  Wake();
  input.Wait([](const Input& in) { return !in.paused || in.breakCode != 0; });
  const int64_t pausedFor = SteadyNs() - began;
  clock.PausedFor(pausedFor);
  input->pausedNs += pausedFor;
  input->heldSinceNs = -1;
  if (input->breakCode == 0 && audio_) audio_->Resume();
  Wake();
}

void SdlHost::WaitUntil(int64_t dots) {
  RealTimeClock& clock = program_.Get().clock;
  auto input = input_.Lock();
  for (;;) {
    HoldWhilePaused(input);
    if (input->breakCode != 0) break;
    // Sleeps, never spins: retrace waits come here as one wait for the next edge. A pause breaks
    // the sleep off; the wait then goes on after it, to the deadline moved by the time paused.
    const bool reached = clock.WaitUntil(dots, [&](int64_t dueNs) {
      const Clock::time_point deadline = SteadyTime(dueNs);
      input.WaitUntil(deadline, [&](const Input& in) {
        return in.breakCode != 0 || in.paused || Clock::now() >= deadline;
      });
      return input->breakCode == 0 && !input->paused;
    });
    if (reached) break;
  }
  if (input->breakCode != 0) {
    const int code = input->breakCode;
    input.Unlock();
    pc::Halt(code);
  }
}

void SdlHost::PollInput() {
  std::vector<uint8_t>& arrived = program_.Get().arrived;
  int code = 0;
  arrived.clear();
  {
    auto input = input_.Lock();
    HoldWhilePaused(input);
    code = input->breakCode;
    arrived.assign(input->keys.begin(), input->keys.end());
    input->keys.clear();
  }
  if (code != 0) pc::Halt(code);
  // A full keyboard buffer drops the key, as the BIOS does.
  for (const uint8_t key : arrived) pc::PushKey(key);
}

void SdlHost::WaitForInput() {
  auto input = input_.Lock();
  for (;;) {
    HoldWhilePaused(input);
    input.Wait([&](const Input& in) {
      return in.breakCode != 0 || in.paused || !in.keys.empty() ||
             (in.ended && windowId_.load() == 0);
    });
    if (!input->paused || input->breakCode != 0) break;
  }
  if (input->breakCode != 0) {
    const int code = input->breakCode;
    input.Unlock();
    pc::Halt(code);
  }
  if (input->keys.empty()) {
    input.Unlock();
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

void SdlHost::FileFailed(std::string_view name, int error) {
  for (const std::string& line :
       hosts::FileFailedLines("korvessa", name, error, pc::CurrentMachineConfig().dataDir,
                              program_.Get().dataFolderHintGiven)) {
    ErrorLine(line);
  }
}

void SdlHost::VideoModeChanged(pc::VideoMode mode) {
  ProgramThreadState& program = program_.Get();
  graphics_ = mode == pc::VideoMode::kMode13h;
  program.published.reset();  // the picture after a switch is handed over whatever it shows
  program.sentText.reset();
  if (mode == pc::VideoMode::kText) {
    // The cleared screen at once, whether or not the program writes to it next.
    TextScreenUpdated(pc::TextUpdate::kChanged, Now() / pc::kDotsPerFrame, pc::CurrentTextScreen(),
                      pc::DacState());
  }
  input_.Notify();
  Wake();
}

void SdlHost::TextScreenUpdated(pc::TextUpdate /*why*/, int64_t frame, const pc::TextScreen& screen,
                                const uint8_t* dac) {
  std::unique_ptr<TextPicture>& sent = program_.Get().sentText;
  // The display thread steps the blink and the cursor by the clock itself: only a change of the
  // screen or of its colours is handed over (the retraces of a text mode mostly bring neither).
  if (sent && sent->screen == screen && std::memcmp(sent->dac.data(), dac, pc::kDacBytes) == 0) {
    return;
  }
  if (!sent) sent = std::make_unique<TextPicture>();
  sent->screen = screen;
  std::memcpy(sent->dac.data(), dac, pc::kDacBytes);
  sent->frame = frame;
  texts_.Publish(*sent);
  Wake();
}

void SdlHost::Retrace(int64_t frame, const uint8_t* screen, const uint8_t* dac) {
  ProgramThreadState& program = program_.Get();
  const int64_t began = SteadyNs();
  if (program.frameLog && program.frameLogError.empty()) {
    const std::string line = FrameLogLine(frame, program.clock.Now(), screen, dac) + '\n';
    if (std::fputs(line.c_str(), program.frameLog->Stream()) < 0) {
      program.frameLogError = "writing the frame log '" +
                              hosts::Printable(program.frameLog->Path()) +
                              "' failed: " + std::strerror(errno);
    }
  }
  // The program's view of the pace: how long after its due time the host is handed a retrace.
  // Emulated time never runs ahead of the wall clock, so this is never negative; it grows when
  // the program computes through a retrace, or its thread wakes late from a wait.
  figures_.retraceLateness.Record(began - program.clock.DueNs(pc::RetraceStart(frame)), frame);
  // Holds show the same picture for seconds: only a change is worth waking the display for.
  std::unique_ptr<Frame>& published = program.published;
  if (!published || std::memcmp(published->screen.data(), screen, pc::kScreenBytes) != 0 ||
      std::memcmp(published->dac.data(), dac, pc::kDacBytes) != 0) {
    if (!published) published = std::make_unique<Frame>();
    published->index = frame;
    std::memcpy(published->screen.data(), screen, pc::kScreenBytes);
    std::memcpy(published->dac.data(), dac, pc::kDacBytes);
    // While the window is still opening nobody takes frames; only a frame an open window missed
    // is a dropped picture.
    if (frames_->Publish(frame, screen, dac) && windowId_.load() != 0) ++figures_.dropped;
    Wake();
  }
  // The copy and the wake-up are the host's work, not the emulated CPU's: the clock stands still
  // meanwhile, or they would use up much of the retrace the program is about to look for.
  program.clock.StandStillSince(began);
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
