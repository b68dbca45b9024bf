// The sound device: SDL audio at the device's own rate, pulling the music kit's output from SDL's
// callback. Host layer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/sdl/run_health.h"
#include "platform/host.h"

namespace hosts::sdl {

// How busy the machine is, from /proc/loadavg.
struct MachineLoad {
  int runnable = 0;          // tasks running or waiting for a core now, the reader included
  double minuteAverage = 0;  // the load average over the last minute
};
// The load in the text of /proc/loadavg ("0.52 0.58 0.59 3/467 12345"); nothing when malformed.
std::optional<MachineLoad> ParseLoad(std::string_view text);
// The device buffer to ask for, in frames: a longer one when every one of `cores` is taken, now
// or on average over the last minute (which also holds for a while after a load has ended).
int DeviceBufferFrames(const std::optional<MachineLoad>& load, int cores);

// The volume in steps: 0 (silent) to kVolumeSteps (the sound as the kit mixes it), each a tenth
// of the full amplitude.
constexpr int kVolumeSteps = 10;
// Scales `count` samples of the mixed sound to `step` of kVolumeSteps, rounding toward zero, so
// that full volume leaves every sample as it is and step 0 is silence.
void ApplyVolume(int16_t* samples, size_t count, int step);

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
  // The device's buffer in frames, as the device gave it (as asked for when there is none).
  int BufferFrames() const { return bufferFrames_; }
  // The name of the SDL audio driver in use, empty when none; for messages.
  const std::string& Driver() const { return driver_; }
  // Why no device is open, in SDL's words or naming the driver; empty when one is.
  const std::string& Problem() const { return problem_; }
  // From now on the callback pulls from `source`.
  void Start(pc::AudioSource* source);
  // The callback plays silence; once this returns, the source's Render is not called again.
  void Stop();
  // Stops and closes the device for good; SDL audio is left.
  void Close();
  // A pause: the device stops asking for sound (what it holds plays out) and the source is not
  // pulled until Resume; the time between does not count as a gap. Called on the thread that
  // calls Start and Stop.
  void Hold();
  // Goes on after Hold, pulling from the source where it stopped (nothing when it was stopped).
  void Resume();
  // The volume from now on, 0 to kVolumeSteps (any thread).
  void SetVolume(int step) { volume_.store(step, std::memory_order_relaxed); }
  int Volume() const { return volume_.load(std::memory_order_relaxed); }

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
  int bufferFrames_;
  bool subsystem_ = false;
  std::string driver_;
  std::string problem_;
  pc::AudioSource* source_ = nullptr;  // guarded by the device lock, which SDL holds in Fill
  // The callbacks' pace, written in Fill and, under the device lock, by Start and ResetHealth.
  std::atomic<int64_t> callbacks_{0};
  DurationTally gaps_;
  std::chrono::steady_clock::time_point lastCallback_{};
  bool hasLastCallback_ = false;  // lastCallback_ belongs to the current stretch of playing
  bool threadRaised_ = false;     // audio thread: its priority has been seen to
  // The volume's step: written by the display thread (the keys), read by the audio callback.
  std::atomic<int> volume_{kVolumeSteps};
};

}  // namespace hosts::sdl
