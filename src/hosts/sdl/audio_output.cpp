// The sound device through SDL audio. Host layer.
#include "hosts/sdl/audio_output.h"

#include <SDL.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "hosts/sdl/terminal.h"

namespace hosts::sdl {
namespace {

constexpr int kWantedRate = 48'000;
// 1,024 frames are 21 ms at 48 kHz: with SDL's double buffering the sound leaves the speakers
// some 40 ms after the kit mixed it, and on an idle machine the buffer is long enough not to run
// dry.
constexpr int kBufferFrames = 1024;
// When every core is taken as the device opens, a thread that wakes up waits for one, and on a
// shared virtual machine for the host to run its virtual core at all: with a busy loop per core
// the device's requests, due every 21 ms, came up to 34 ms apart, past the 32 ms that a buffer of
// 21 ms bridges (see UnderrunLimitNs below). Twice the buffer, 43 ms, bridges 64 ms; the sound
// then trails the pictures by some 85 ms instead of 40, short of the eighth of a second or so at
// which sound late against a picture is noticed, and far better than clicks. An idle machine
// keeps the shorter delay. A load that comes later is not seen: the device keeps the buffer it
// opened with, since reopening it would break the sound.
constexpr int kLoadedBufferFrames = 2048;
constexpr int kChannels = 2;

// The load as the device opens; nothing when /proc/loadavg cannot be read.
std::optional<MachineLoad> CurrentLoad() {
  std::ifstream file("/proc/loadavg");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return ParseLoad(text);
}

// Puts the calling thread, SDL's audio thread, ahead of every ordinary thread where the system
// allows it (root, CAP_SYS_NICE or an RLIMIT_RTPRIO): the round-robin real-time class at its
// lowest priority, so that interrupt threads and the like still come first, and not passed on to
// a child. A mix takes a fraction of a millisecond of each buffer's 21, so it cannot starve the
// rest. Where this is refused, what SDL asked for when it started the thread stands (nice -20,
// where that is allowed); the sound plays either way, only less safely on a busy machine, so a
// refusal is not reported.
void RaiseAudioThread() {
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  if (policy == SCHED_FIFO || policy == SCHED_RR) return;
  sched_param priority{};
  priority.sched_priority = sched_get_priority_min(SCHED_RR);
  sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &priority);
}

// An underrun, as far as the host can see one: SDL asks for the next buffer when the device has
// room for it, so the time from the start of one callback to the start of the next is what the
// device had to play meanwhile. A device holding only the previous buffer runs dry once that gap
// passes the buffer's length; real devices keep some slack of their own (a second period, a
// FIFO), so half a buffer more is allowed before a gap counts: 32 ms at 48 kHz.
int64_t UnderrunLimitNs(int frames, int rate) {
  const int64_t bufferNs = static_cast<int64_t>(frames) * 1'000'000'000 / rate;
  return bufferNs + bufferNs / 2;
}

}  // namespace

void ApplyVolume(int16_t* samples, size_t count, int step) {
  if (step >= kVolumeSteps) return;
  if (step <= 0) {
    std::memset(samples, 0, count * sizeof(int16_t));
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(samples[i] * step / kVolumeSteps);
  }
}

std::optional<MachineLoad> ParseLoad(std::string_view text) {
  const std::string line(text);
  MachineLoad load;
  if (std::sscanf(line.c_str(), "%lf %*f %*f %d/", &load.minuteAverage, &load.runnable) != 2) {
    return std::nullopt;
  }
  if (load.runnable < 1 || load.minuteAverage < 0) return std::nullopt;
  return load;
}

int DeviceBufferFrames(const std::optional<MachineLoad>& load, int cores) {
  if (!load || cores < 1) return kBufferFrames;
  // The count includes the thread reading it: the others are what competes for the cores.
  const int others = load->runnable - 1;
  const bool loaded = others >= cores || load->minuteAverage >= cores;
  return loaded ? kLoadedBufferFrames : kBufferFrames;
}

AudioOutput::AudioOutput()
    : rate_(kWantedRate),
      bufferFrames_(
          DeviceBufferFrames(CurrentLoad(), static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)))),
      gaps_(UnderrunLimitNs(bufferFrames_, kWantedRate)) {
  const QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    problem_ = std::string("SDL audio could not start: ") + SDL_GetError();
    return;
  }
  subsystem_ = true;
  const char* driver = SDL_GetCurrentAudioDriver();
  driver_ = driver != nullptr ? driver : "";
  if (driver_.empty()) {
    problem_ = "SDL found no audio driver";
    return;
  }
  if (driver_ == "dummy") {
    problem_ = "SDL's audio driver is \"dummy\", which plays nowhere";
    return;
  }
  SDL_AudioSpec want{};
  want.freq = kWantedRate;
  want.format = AUDIO_S16SYS;
  want.channels = kChannels;
  want.samples = static_cast<uint16_t>(bufferFrames_);
  want.callback = &AudioOutput::Fill;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    problem_ = "no sound device opens with SDL's \"" + driver_ + "\" driver: " + SDL_GetError();
    return;
  }
  rate_ = have.freq;
  bufferFrames_ = have.samples;
  gaps_.SetLimitNs(UnderrunLimitNs(have.samples, have.freq));  // before the device is unpaused
}

AudioOutput::~AudioOutput() {
  Close();
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Start(pc::AudioSource* source) {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  source_ = source;
  hasLastCallback_ = false;  // a paused device has not been asked for anything meanwhile
  SDL_UnlockAudioDevice(device_);
  SDL_PauseAudioDevice(device_, 0);
}

void AudioOutput::Stop() {
  if (device_ == 0) return;
  // While the lock is held the callback is not running; after it, the callback finds no source.
  SDL_LockAudioDevice(device_);
  source_ = nullptr;
  SDL_UnlockAudioDevice(device_);
  SDL_PauseAudioDevice(device_, 1);
}

void AudioOutput::Close() {
  if (device_ == 0) return;
  Stop();
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void AudioOutput::Hold() {
  // Paused, SDL no longer calls the callback once this returns; a stopped device stays so.
  if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
}

void AudioOutput::Resume() {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  const bool playing = source_ != nullptr;
  hasLastCallback_ = false;  // the pause is no gap of the device's
  SDL_UnlockAudioDevice(device_);
  if (playing) SDL_PauseAudioDevice(device_, 0);
}

void AudioOutput::ResetHealth() {
  if (device_ != 0) SDL_LockAudioDevice(device_);
  callbacks_.store(0, std::memory_order_relaxed);
  gaps_.Reset();
  hasLastCallback_ = false;
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void AudioOutput::Fill(void* self, uint8_t* stream, int bytes) {
  auto* output = static_cast<AudioOutput*>(self);
  if (!output->threadRaised_) {
    RaiseAudioThread();
    output->threadRaised_ = true;
  }
  const size_t frames = static_cast<size_t>(bytes) / (kChannels * sizeof(int16_t));
  if (output->source_ == nullptr) {
    std::memset(stream, 0, static_cast<size_t>(bytes));
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (output->hasLastCallback_) {
    output->gaps_.Record(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - output->lastCallback_).count());
  }
  output->lastCallback_ = now;
  output->hasLastCallback_ = true;
  output->callbacks_.fetch_add(1, std::memory_order_relaxed);
  // SDL's buffer is aligned for its sample format, which is 16-bit here.
  auto* samples = reinterpret_cast<int16_t*>(stream);
  output->source_->Render(samples, frames);
  ApplyVolume(samples, frames * kChannels, output->volume_.load(std::memory_order_relaxed));
}

}  // namespace hosts::sdl
