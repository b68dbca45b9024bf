// The sound device: SDL audio at the device's own rate, pulling the music kit's output from SDL's
// callback. Host layer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "hosts/sdl/run_health.h"
#include "platform/host.h"

namespace sdlhost {

class AudioOutput {
 public:
  // Initialises SDL audio and opens the default device, paused. With no device, or with SDL's
  // dummy driver (which plays nowhere), the output is not available.
  AudioOutput();
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // True when a device is open.
  bool Available() const { return device_ != 0; }
  // The device's sample rate (the rate asked for when there is no device).
  int Rate() const { return rate_; }
  // The name of the SDL audio driver in use, empty when none; for messages.
  const std::string& Driver() const { return driver_; }
  // From now on the callback pulls from `source`.
  void Start(pc::AudioSource* source);
  // The callback plays silence; once this returns, the source's Render is not called again.
  void Stop();
  // Stops and closes the device for good; SDL audio is left.
  void Close();

  // Callbacks that pulled from a source since the last ResetHealth.
  int64_t Callbacks() const { return callbacks_.load(std::memory_order_relaxed); }
  // The gaps between the starts of successive callbacks while a source plays; one longer than
  // the buffer plus half a buffer counts as an underrun (see the definition in the .cpp).
  const DurationTally& Gaps() const { return gaps_; }
  // Forgets the callbacks and gaps counted so far.
  void ResetHealth();

 private:
  // SDL's callback, on SDL's audio thread with the device locked.
  static void Fill(void* self, uint8_t* stream, int bytes);

  uint32_t device_ = 0;
  int rate_;
  bool subsystem_ = false;
  std::string driver_;
  pc::AudioSource* source_ = nullptr;  // guarded by the device lock, which SDL holds in Fill
  // The callbacks' pace, written in Fill and, under the device lock, by Start and ResetHealth.
  std::atomic<int64_t> callbacks_{0};
  DurationTally gaps_;
  std::chrono::steady_clock::time_point lastCallback_{};
  bool hasLastCallback_ = false;  // lastCallback_ belongs to the current stretch of playing
};

}  // namespace sdlhost
