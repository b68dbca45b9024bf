// The music kit's output drivers: how each device of the menu turns the mix into sound, modelled
// at the host's output rate. Platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace pc::music {

// The PC's programmable interval timer runs at 1,193,182 Hz; the speaker's pulses are counted in
// it.
constexpr int64_t kTimerHz = 1'193'182;
// The Disney Sound Source plays at its own fixed rate, whatever rate was asked for.
constexpr int kDisneyRate = 7'000;
// The small speaker's cone cannot follow the carrier: its response falls off above this.
constexpr double kSpeakerRollOffHz = 4'000.0;
// The Sound Source's output filter passes up to about half its rate.
constexpr double kDisneyFilterHz = 3'500.0;

// Fills `frames` frames of the mix (one int16 per frame, or two interleaved for a stereo mix).
using MixFunction = std::function<void(int16_t* samples, size_t frames)>;

// How a device wants the module mixed.
struct MixFormat {
  int rate = 0;         // mixing samples per second
  bool stereo = false;  // left and right mixes (one converter per side), else one mono mix
};
// The mix the device of menu row `row` plays when `requestedRate` was asked for.
MixFormat MixFormatFor(uint16_t row, int requestedRate);
// True when row `row` has an output driver.
bool HasDriver(uint16_t row);

// One device's sound on the host's output.
class Driver {
 public:
  virtual ~Driver() = default;
  // Fills `frames` interleaved stereo frames at the host's rate, pulling the mix as it needs it.
  virtual void Render(int16_t* stereo, size_t frames) = 0;
};
// The driver of row `row`, fed by `mix` in MixFormatFor(row, requestedRate), rendering at
// `hostRate`; null for a row without a driver.
std::unique_ptr<Driver> MakeDriver(uint16_t row, int requestedRate, int hostRate, MixFunction mix);

// The 8-bit converters' view of a mixed sample: its top eight bits, offset to unsigned.
constexpr uint8_t ToUnsigned8(int16_t sample) { return static_cast<uint8_t>((sample >> 8) + 128); }
// A converter's output level back on the host's signed 16-bit scale, centred on 128.
constexpr int16_t FromUnsigned8(uint8_t value) { return static_cast<int16_t>((value - 128) * 256); }
// The speaker's pulse width in timer counts for an 8-bit sample when mixing at `rate`: the
// sample's share of the timer counts in one mixing period.
constexpr int SpeakerPulseCounts(uint8_t value, int rate) {
  return static_cast<int>(value * (kTimerHz / rate) / 256);
}

}  // namespace pc::music
