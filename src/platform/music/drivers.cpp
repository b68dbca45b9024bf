// The music kit's output drivers: 8-bit converters held from sample to sample, the PC speaker's
// timed pulses, and the Disney Sound Source behind its filter. Platform layer.
#include "platform/music/drivers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/music/kit.h"

namespace pc::music {
namespace {

// Mixing frames fetched from the mixer at a time. A fixed block keeps the mix the same however
// the host slices its requests.
constexpr size_t kMixBlockFrames = 256;

// Hands out the mix one frame at a time, fetching it in blocks.
class MixReader {
 public:
  MixReader(MixFunction mix, bool stereo)
      : mix_(std::move(mix)), channels_(stereo ? 2 : 1), block_(kMixBlockFrames * channels_) {}
  // The next mixing frame (one or two samples).
  const int16_t* Next() {
    if (next_ == kMixBlockFrames) {
      mix_(block_.data(), kMixBlockFrames);
      next_ = 0;
    }
    return &block_[next_++ * channels_];
  }

 private:
  MixFunction mix_;
  size_t channels_;
  std::vector<int16_t> block_;
  size_t next_ = kMixBlockFrames;
};

// Steps through the mixing samples at the host's rate: host frame k shows mixing sample
// k * mixRate / hostRate (rounded down), counted exactly so that nothing drifts over a long run.
class RateStepper {
 public:
  RateStepper(int mixRate, int hostRate) : mixRate_(mixRate), hostRate_(hostRate) {}
  // Moves on by one host frame; returns how many mixing samples begin during it.
  int Advance() {
    phase_ += mixRate_;
    int passed = 0;
    while (phase_ >= hostRate_) {
      phase_ -= hostRate_;
      ++passed;
    }
    return passed;
  }

 private:
  int64_t mixRate_;
  int64_t hostRate_;
  int64_t phase_ = 0;  // in 1 / (mixRate * hostRate) seconds, within the current mixing sample
};

// Printer-port D/A converters and the Sound Blaster: the top eight bits of each mixed sample,
// unsigned, held at the converter until the next one arrives.
class HeldConverters final : public Driver {
 public:
  HeldConverters(MixFormat format, int hostRate, MixFunction mix)
      : stereo_(format.stereo),
        reader_(std::move(mix), format.stereo),
        stepper_(format.rate, hostRate) {}
  void Render(int16_t* stereo, size_t frames) override {
    if (!started_) {
      Latch();
      started_ = true;
    }
    for (size_t i = 0; i < frames; ++i) {
      stereo[2 * i] = left_;
      stereo[2 * i + 1] = right_;
      for (int n = stepper_.Advance(); n > 0; --n) Latch();
    }
  }

 private:
  void Latch() {
    const int16_t* frame = reader_.Next();
    left_ = FromUnsigned8(ToUnsigned8(frame[0]));
    right_ = stereo_ ? FromUnsigned8(ToUnsigned8(frame[1])) : left_;
  }

  bool stereo_;
  MixReader reader_;
  RateStepper stepper_;
  bool started_ = false;  // the first sample is fetched when the host first asks
  int16_t left_ = 0;
  int16_t right_ = 0;
};

// The PC speaker: the timer sends one pulse per mixing period, as wide as the sample's share of
// the period's timer counts; the speaker is either on or off (a unipolar signal) and its cone
// smooths the pulses only a little. Time is counted in 1 / (mixRate * hostRate) seconds, so a
// mixing period is hostRate units and a host frame mixRate units; each host frame takes the
// share of its time for which the speaker was on.
class Speaker final : public Driver {
 public:
  Speaker(MixFormat format, int hostRate, MixFunction mix)
      : mixRate_(format.rate),
        hostRate_(hostRate),
        countUnits_(static_cast<double>(format.rate) * hostRate / kTimerHz),
        reader_(std::move(mix), false),
        rollOff_(1.0 - std::exp(-2.0 * std::numbers::pi * kSpeakerRollOffHz / hostRate)) {}
  void Render(int16_t* stereo, size_t frames) override {
    if (!started_) {
      NextPulse();
      started_ = true;
    }
    for (size_t i = 0; i < frames; ++i) {
      int64_t from = phase_;
      int64_t to = phase_ + mixRate_;
      double on = 0.0;
      for (;;) {
        on += std::max(0.0, std::min<double>(static_cast<double>(std::min(to, hostRate_)), width_) -
                                static_cast<double>(from));
        if (to < hostRate_) break;
        to -= hostRate_;
        from = 0;
        NextPulse();
        if (to == 0) break;
      }
      phase_ = to;
      // The cone holds no steady offset: the level is centred on the half-on state.
      const double level = (on / static_cast<double>(mixRate_) - 0.5) * kSwing;
      smoothed_ += rollOff_ * (level - smoothed_);
      const auto out = static_cast<int16_t>(std::lround(smoothed_));
      stereo[2 * i] = out;
      stereo[2 * i + 1] = out;
    }
  }

 private:
  static constexpr double kSwing = 65'534.0;  // speaker fully off to fully on

  void NextPulse() {
    width_ = SpeakerPulseCounts(ToUnsigned8(reader_.Next()[0]), static_cast<int>(mixRate_)) *
             countUnits_;
  }

  int64_t mixRate_;
  int64_t hostRate_;
  double countUnits_;  // one timer count in time units
  MixReader reader_;
  double rollOff_;
  bool started_ = false;
  int64_t phase_ = 0;   // where the current host frame starts within the current mixing period
  double width_ = 0.0;  // the current pulse's width in time units
  double smoothed_ = 0.0;
};

// A low-pass biquad (bilinear transform, frequency pre-warped), one section of the Butterworth
// filter behind the Sound Source.
class LowPassSection {
 public:
  LowPassSection(double cutoffHz, double q, int rate) {
    const double w0 = 2.0 * std::numbers::pi * cutoffHz / rate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double cosW0 = std::cos(w0);
    const double a0 = 1.0 + alpha;
    b0_ = (1.0 - cosW0) / 2.0 / a0;
    b1_ = (1.0 - cosW0) / a0;
    b2_ = b0_;
    a1_ = -2.0 * cosW0 / a0;
    a2_ = (1.0 - alpha) / a0;
  }
  double Step(double x) {
    const double y = b0_ * x + z1_;
    z1_ = b1_ * x - a1_ * y + z2_;
    z2_ = b2_ * x - a2_ * y;
    return y;
  }

 private:
  double b0_, b1_, b2_, a1_, a2_;
  double z1_ = 0.0, z2_ = 0.0;
};

// The Disney Sound Source: an 8-bit converter fed from its FIFO at its own 7 kHz, behind a
// fourth-order low-pass filter at about half that rate.
class SoundSource final : public Driver {
 public:
  SoundSource(MixFormat format, int hostRate, MixFunction mix)
      : converter_(format, hostRate, std::move(mix)),
        filter_{LowPassSection(Cutoff(hostRate), 0.541'196'1, hostRate),
                LowPassSection(Cutoff(hostRate), 1.306'563'0, hostRate)} {}
  void Render(int16_t* stereo, size_t frames) override {
    converter_.Render(stereo, frames);
    for (size_t i = 0; i < frames; ++i) {
      double y = stereo[2 * i];
      for (LowPassSection& section : filter_) y = section.Step(y);
      const auto out = static_cast<int16_t>(std::clamp(std::lround(y), -32'768L, 32'767L));
      stereo[2 * i] = out;
      stereo[2 * i + 1] = out;
    }
  }

 private:
  // A host slower than twice the filter's cutoff hears the filter at its own limit.
  static double Cutoff(int hostRate) { return std::min(kDisneyFilterHz, 0.45 * hostRate); }

  HeldConverters converter_;
  std::array<LowPassSection, 2> filter_;
};

}  // namespace

MixFormat MixFormatFor(uint16_t row, int requestedRate) {
  switch (row) {
    case kDacStereo:
    case kStereoOn1:
      return {requestedRate, true};
    case kDisneyLpt1:
    case kDisneyLpt2:
    case kDisneyLpt3:
      return {kDisneyRate, false};
    default:
      return {requestedRate, false};
  }
}

bool HasDriver(uint16_t row) {
  switch (row) {
    case kPcSpeaker:
    case kDacLpt1:
    case kDacLpt2:
    case kDacLpt3:
    case kDacStereo:
    case kDacMono:
    case kSoundBlaster:
    case kStereoOn1:
    case kDisneyLpt1:
    case kDisneyLpt2:
    case kDisneyLpt3:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<Driver> MakeDriver(uint16_t row, int requestedRate, int hostRate, MixFunction mix) {
  if (!HasDriver(row)) return nullptr;
  const MixFormat format = MixFormatFor(row, requestedRate);
  switch (row) {
    case kPcSpeaker:
      return std::make_unique<Speaker>(format, hostRate, std::move(mix));
    case kDisneyLpt1:
    case kDisneyLpt2:
    case kDisneyLpt3:
      return std::make_unique<SoundSource>(format, hostRate, std::move(mix));
    default:
      // One converter on a printer port, a converter per side on two ports (a Stereo-on-1 adapter
      // is the same pair on one port), both ports fed the same mono mix, or the Sound Blaster's.
      return std::make_unique<HeldConverters>(format, hostRate, std::move(mix));
  }
}

}  // namespace pc::music
