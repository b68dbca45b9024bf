// The sound device through SDL audio. Host layer.
#include "hosts/sdl/audio_output.h"

#include <SDL.h>

#include <cstring>

#include "hosts/sdl/terminal.h"

namespace sdlhost {
namespace {

constexpr int kWantedRate = 48'000;
// 1,024 frames are 21 ms at 48 kHz: with SDL's double buffering the sound leaves the speakers
// some 40 ms after the kit mixed it, and the buffer is long enough not to run dry when the
// machine is busy.
constexpr int kBufferFrames = 1024;
constexpr int kChannels = 2;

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

AudioOutput::AudioOutput()
    : rate_(kWantedRate), gaps_(UnderrunLimitNs(kBufferFrames, kWantedRate)) {
  const QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  subsystem_ = true;
  const char* driver = SDL_GetCurrentAudioDriver();
  driver_ = driver != nullptr ? driver : "";
  if (driver_.empty() || driver_ == "dummy") return;
  SDL_AudioSpec want{};
  want.freq = kWantedRate;
  want.format = AUDIO_S16SYS;
  want.channels = kChannels;
  want.samples = kBufferFrames;
  want.callback = &AudioOutput::Fill;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) return;
  rate_ = have.freq;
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

void AudioOutput::ResetHealth() {
  if (device_ != 0) SDL_LockAudioDevice(device_);
  callbacks_.store(0, std::memory_order_relaxed);
  gaps_.Reset();
  hasLastCallback_ = false;
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void AudioOutput::Fill(void* self, uint8_t* stream, int bytes) {
  auto* output = static_cast<AudioOutput*>(self);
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
  output->source_->Render(reinterpret_cast<int16_t*>(stream), frames);
}

}  // namespace sdlhost
