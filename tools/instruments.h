// The song's instruments, synthesized: drums from tone sweeps and filtered noise, the tuned ones
// from sums of harmonics over whole cycles so that their loops join without a click. Tool.
#pragma once

#include <cmath>
#include <vector>

#include "gen_math.h"
#include "protracker.h"

namespace gen::instruments {

// A sample played at C-2 (period 428) runs at 3,546,895 / 428 Hz on a PAL Amiga: the rate the
// drums are made at, so that they sound at C-2 as designed. Everything stays well below half of
// it (4.1 kHz), which also keeps the instruments clean when mixed at 10,000 Hz.
constexpr double kRate = 3546895.0 / 428.0;
// The loudest sample value: four channels summed at full volume keep well within the mixer.
constexpr double kPeak = 100.0;

// `wave` scaled so that its largest magnitude is `peak`, rounded to signed bytes, padded to an
// even length.
inline std::vector<int8_t> ToBytes(const std::vector<double>& wave, double peak = kPeak) {
  double largest = 1e-9;
  for (const double v : wave) largest = std::max(largest, std::fabs(v));
  std::vector<int8_t> bytes;
  bytes.reserve(wave.size() + 1);
  for (const double v : wave) bytes.push_back(static_cast<int8_t>(Round(v / largest * peak)));
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

// A gentle saturation that thickens a drum without hard edges.
inline double Saturate(double x) { return x / (1.0 + std::fabs(x)); }

// A kick drum: a sine swept down from 170 Hz to 46 Hz, fading in a third of a second.
inline mod::Sample Kick() {
  std::vector<double> wave;
  double phase = 0.0;
  const int n = Round(0.32 * kRate);
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    phase += (46.0 + 125.0 * Exp(-t / 0.03)) / kRate;
    const double body = SinTurns(phase) * Exp(-t / 0.13) * (1.0 - Exp(-t / 0.0015));
    wave.push_back(Saturate(2.2 * body));
  }
  return {"kick", ToBytes(wave), 58, 0, 0};
}

// Noise through a band between two one-pole filters: `low` and `high` are the filters' weights.
struct NoiseBand {
  Random random;
  double slow = 0.0, fast = 0.0;
  double low, high;
  NoiseBand(uint32_t seed, double lowWeight, double highWeight)
      : random(seed), low(lowWeight), high(highWeight) {}
  // The next value of the band-passed noise.
  double Next() {
    const double white = random.Signed();
    fast += (white - fast) * high;
    slow += (white - slow) * low;
    return fast - slow;
  }
};

// A snare drum: a short falling tone under a burst of band-passed noise.
inline mod::Sample Snare() {
  std::vector<double> wave;
  NoiseBand noise(0x5EA12u, 0.08, 0.75);
  double phase = 0.0;
  const int n = Round(0.26 * kRate);
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    phase += (175.0 + 60.0 * Exp(-t / 0.01)) / kRate;
    const double tone = SinTurns(phase) * Exp(-t / 0.04);
    const double rattle = noise.Next() * 1.6 * Exp(-t / 0.075);
    wave.push_back(Saturate(1.6 * (0.8 * tone + rattle)));
  }
  return {"snare", ToBytes(wave, 96.0), 48, 0, 0};
}

// A hi-hat: bright noise with a short (closed) or longer (open) decay.
inline mod::Sample HiHat(bool open) {
  std::vector<double> wave;
  NoiseBand noise(open ? 0x0BE4u : 0xC105Eu, 0.45, 0.95);
  const double decay = open ? 0.12 : 0.018;
  const int n = Round((open ? 0.34 : 0.08) * kRate);
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    wave.push_back(noise.Next() * Exp(-t / decay));
  }
  const uint8_t volume = open ? 26 : 30;
  return {open ? "open hat" : "closed hat", ToBytes(wave, open ? 64.0 : 72.0), volume, 0, 0};
}

// The kick with a long cymbal wash over it, for the first beat of a section.
inline mod::Sample KickCrash() {
  std::vector<double> wave;
  NoiseBand noise(0xC2A54u, 0.3, 0.9);
  const mod::Sample kick = Kick();
  const int n = Round(1.1 * kRate);
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double k =
        i < static_cast<int>(kick.data.size()) ? kick.data[static_cast<size_t>(i)] / 100.0 : 0.0;
    const double wash = noise.Next() * (Exp(-t / 0.35) * 0.9 + 0.25 * Exp(-t / 0.02));
    wave.push_back(0.72 * k + 0.55 * wash);
  }
  return {"kick crash", ToBytes(wave), 58, 0, 0};
}

// The sum of sine harmonics 1..amplitudes.size() with those amplitudes, at `phase` turns of the
// fundamental.
inline double Harmonics(const std::vector<double>& amplitudes, double phase) {
  double sum = 0.0;
  for (size_t h = 0; h < amplitudes.size(); ++h)
    sum += amplitudes[h] * SinTurns(phase * static_cast<double>(h + 1));
  return sum;
}

// A plucked bass: a 64-sample cycle (C-2 sounds near 130 Hz, so the bass lives in octave 1), bright
// at the attack, mellowing over 24 cycles into the looped last cycle.
inline mod::Sample Bass() {
  constexpr int kCycle = 64;
  constexpr int kAttackCycles = 24;
  std::vector<double> wave;
  for (int c = 0; c <= kAttackCycles; ++c) {
    const double bright = Exp(-c / 6.0);
    std::vector<double> amps;
    for (int h = 1; h <= 10; ++h) {
      const double cutoff = 2.8 + 6.0 * bright;
      const double x = h / cutoff;
      amps.push_back(1.0 / h / (1.0 + x * x * x * x));
    }
    const double level = 0.62 + 0.38 * Exp(-c / 5.0);
    for (int i = 0; i < kCycle; ++i)
      wave.push_back(level * Harmonics(amps, static_cast<double>(i) / kCycle));
  }
  return {"bass", ToBytes(wave), 40, static_cast<size_t>(kAttackCycles * kCycle), kCycle};
}

// A chord in one sample: root, a slightly detuned root, the fifth and the tenth above (major or
// minor), each a soft sawtooth. The loop holds whole numbers of cycles of every voice (the root's
// cycle is 64 samples, as the bass's), so it repeats seamlessly; a slow swell leads into it.
inline mod::Sample Pad(bool major) {
  constexpr int kLoop = 64 * 80;
  constexpr int kSwell = 4096;
  const double voices[5][2] = {// cycles per loop, level
                               {80.0, 1.0},
                               {81.0, 0.55},
                               {40.0, 0.45},
                               {120.0, 0.7},
                               {major ? 200.0 : 192.0, 0.55}};
  const std::vector<double> saw = {1.0, 0.42, 0.2, 0.09};
  std::vector<double> wave;
  for (int i = 0; i < kSwell + kLoop; ++i) {
    const double at = static_cast<double>(i) / kLoop;
    double sum = 0.0;
    for (const auto& v : voices) sum += v[1] * Harmonics(saw, at * v[0]);
    const double swell = i < kSwell ? SmoothStep(0.0, 1.0, static_cast<double>(i) / kSwell) : 1.0;
    wave.push_back(sum * swell);
  }
  return {major ? "pad major" : "pad minor", ToBytes(wave, 96.0), 34, kSwell, kLoop};
}

// A square-ish pluck for the arpeggios: a 32-sample cycle (C-2 near 259 Hz), fading over 40
// cycles to a quiet looped tail.
inline mod::Sample Pluck() {
  constexpr int kCycle = 32;
  constexpr int kCycles = 40;
  const std::vector<double> square = {1.0, 0.12, 0.33, 0.06, 0.18};
  std::vector<double> wave;
  for (int c = 0; c <= kCycles; ++c) {
    const double level = 0.3 + 0.7 * Exp(-c / 9.0);
    for (int i = 0; i < kCycle; ++i)
      wave.push_back(level * Harmonics(square, static_cast<double>(i) / kCycle));
  }
  return {"pluck", ToBytes(wave, 92.0), 36, static_cast<size_t>(kCycles * kCycle), kCycle};
}

// The lead: a pulse wave whose width sways slowly; the 2,048-sample loop holds 64 cycles of 32
// samples and one full sway, only the first five harmonics of the pulse.
inline mod::Sample Lead() {
  constexpr int kCycle = 32;
  constexpr int kLoop = kCycle * 64;
  std::vector<double> wave;
  for (int i = 0; i < kLoop; ++i) {
    const double duty = 0.5 + 0.28 * SinTurns(static_cast<double>(i) / kLoop);
    const double phase = static_cast<double>(i) / kCycle;
    double sum = 0.0;
    // The pulse's harmonic amplitudes on sines rather than cosines: the same sound, but the
    // wave starts at zero, so a note does not begin with a click.
    for (int h = 1; h <= 5; ++h) sum += SinTurns(h * duty / 2.0) / h * SinTurns(h * phase);
    wave.push_back(sum);
  }
  return {"lead", ToBytes(wave, 90.0), 38, 0, kLoop};
}

// A soft electric-piano bell: a 32-sample cycle whose upper partials die away faster than the
// fundamental, settling into a quiet looped cycle.
inline mod::Sample Bell() {
  constexpr int kCycle = 32;
  constexpr int kCycles = 120;
  std::vector<double> wave;
  for (int c = 0; c <= kCycles; ++c) {
    const double t = static_cast<double>(c) / kCycles;
    const std::vector<double> amps = {0.25 + 0.75 * Exp(-t * 2.5), 0.0, 0.0,
                                      0.45 * Exp(-t * 9.0),        0.0, 0.12 * Exp(-t * 16.0)};
    for (int i = 0; i < kCycle; ++i)
      wave.push_back(Harmonics(amps, static_cast<double>(i) / kCycle));
  }
  return {"bell", ToBytes(wave, 92.0), 36, static_cast<size_t>(kCycles * kCycle), kCycle};
}

}  // namespace gen::instruments
