// The song's eleven instruments, synthesised into 8-bit samples. Tool.
#include "instruments.h"

namespace tools::instruments {

// Builds each instrument as a wave of doubles and turns it into a sample. The generators fill the
// wave in time order, most of them from SinTurns or Harmonics, the hats from noise alone, and pass
// it to ToBytes, which scales by the largest magnitude, so only relative levels within a wave
// matter. The peak must stay within 127 to fit a signed byte. The numbers closing each returned
// sample are its volume, loop start and loop length; the drums have 0, 0 and do not loop.
std::vector<int8_t> ToBytes(const std::vector<double>& wave, double peak) {
  // The tiny start value keeps a silent or empty wave from dividing by zero.
  double largest = 1e-9;
  for (const double v : wave) largest = std::max(largest, std::fabs(v));
  std::vector<int8_t> bytes;
  bytes.reserve(wave.size() + 1);
  for (const double v : wave) bytes.push_back(static_cast<int8_t>(Round(v / largest * peak)));
  // The snare's 2,155 values become 2,156 bytes this way.
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

double Saturate(double x) { return x / (1.0 + std::fabs(x)); }

mod::Sample Kick() {
  std::vector<double> wave;
  double phase = 0.0;
  const int n = Round(0.32 * kRate);
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    // The phase is summed step by step because the pitch changes: it starts at 171 Hz and sinks
    // towards 46 Hz.
    phase += (46.0 + 125.0 * Exp(-t / 0.03)) / kRate;
    // The last factor rises from 0 within a few milliseconds, so the drum starts without a jump.
    const double body = SinTurns(phase) * Exp(-t / 0.13) * (1.0 - Exp(-t / 0.0015));
    wave.push_back(Saturate(2.2 * body));
  }
  return {"kick", ToBytes(wave), 58, 0, 0};
}

mod::Sample Snare() {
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

mod::Sample HiHat(bool open) {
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

mod::Sample KickCrash() {
  std::vector<double> wave;
  NoiseBand noise(0xC2A54u, 0.3, 0.9);
  const mod::Sample kick = Kick();
  const int n = Round(1.1 * kRate);
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    // Dividing by 100 undoes the default peak of ToBytes, bringing the kick back to -1..1. Past
    // its end only the wash is left.
    const double k =
        i < static_cast<int>(kick.data.size()) ? kick.data[static_cast<size_t>(i)] / 100.0 : 0.0;
    const double wash = noise.Next() * (Exp(-t / 0.35) * 0.9 + 0.25 * Exp(-t / 0.02));
    wave.push_back(0.72 * k + 0.55 * wash);
  }
  return {"kick crash", ToBytes(wave), 58, 0, 0};
}

// Element 0 is the fundamental. At a phase of whole turns every sine is zero, so cycles of
// different loudness or tone join without a step.
double Harmonics(const std::vector<double>& amplitudes, double phase) {
  double sum = 0.0;
  for (size_t h = 0; h < amplitudes.size(); ++h)
    sum += amplitudes[h] * SinTurns(phase * static_cast<double>(h + 1));
  return sum;
}

mod::Sample Bass() {
  constexpr int kCycle = 64;
  constexpr int kAttackCycles = 24;
  std::vector<double> wave;
  // The <= makes 25 cycles: 24 of attack, then the one that loops, from sample 1,536 for 64
  // samples. Tone and level change only between cycles, so the looped cycle ends where it began.
  for (int c = 0; c <= kAttackCycles; ++c) {
    const double bright = Exp(-c / 6.0);
    std::vector<double> amps;
    for (int h = 1; h <= 10; ++h) {
      // The cutoff, counted in harmonics, falls from 8.8 in the first cycle to about 2.9 in the
      // last, which dulls the tone.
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

mod::Sample Pad(bool major) {
  constexpr int kLoop = 64 * 80;
  constexpr int kSwell = 4096;
  // Cycle counts must be whole, or the loop would jump where it joins. Against the root's 80, 120
  // is the fifth (3:2), 200 the major tenth (5:2) and 192 the minor one (12:5).
  const double voices[5][2] = {// cycles per loop, level
                               {80.0, 1.0},
                               {81.0, 0.55},
                               {40.0, 0.45},
                               {120.0, 0.7},
                               {major ? 200.0 : 192.0, 0.55}};
  const std::vector<double> saw = {1.0, 0.42, 0.2, 0.09};
  std::vector<double> wave;
  for (int i = 0; i < kSwell + kLoop; ++i) {
    // The phase runs on through swell and loop; since every voice repeats after 5,120 samples, the
    // loop may start at 4,096, in mid-phase.
    const double at = static_cast<double>(i) / kLoop;
    double sum = 0.0;
    for (const auto& v : voices) sum += v[1] * Harmonics(saw, at * v[0]);
    const double swell = i < kSwell ? SmoothStep(0.0, 1.0, static_cast<double>(i) / kSwell) : 1.0;
    wave.push_back(sum * swell);
  }
  return {major ? "pad major" : "pad minor", ToBytes(wave, 96.0), 34, kSwell, kLoop};
}

mod::Sample Pluck() {
  constexpr int kCycle = 32;
  constexpr int kCycles = 40;
  const std::vector<double> square = {1.0, 0.12, 0.33, 0.06, 0.18};
  std::vector<double> wave;
  // As in Bass, the extra cycle is the looped one: it starts at sample 1,280, where the level has
  // sunk from 1.0 to about 0.31.
  for (int c = 0; c <= kCycles; ++c) {
    const double level = 0.3 + 0.7 * Exp(-c / 9.0);
    for (int i = 0; i < kCycle; ++i)
      wave.push_back(level * Harmonics(square, static_cast<double>(i) / kCycle));
  }
  return {"pluck", ToBytes(wave, 92.0), 36, static_cast<size_t>(kCycles * kCycle), kCycle};
}

mod::Sample Lead() {
  constexpr int kCycle = 32;
  constexpr int kLoop = kCycle * 64;
  std::vector<double> wave;
  for (int i = 0; i < kLoop; ++i) {
    // The width sways between 0.22 and 0.78 and is back at 0.5 when the loop ends. At 0.5 the even
    // harmonics vanish.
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

mod::Sample Bell() {
  constexpr int kCycle = 32;
  constexpr int kCycles = 120;
  std::vector<double> wave;
  for (int c = 0; c <= kCycles; ++c) {
    const double t = static_cast<double>(c) / kCycles;
    // The zeros hold the places of harmonics 2, 3 and 5, leaving 1, 4 and 6 to sound. By the
    // looped cycle, at t = 1, the fundamental is near 0.31 and the other two are almost gone.
    const std::vector<double> amps = {0.25 + 0.75 * Exp(-t * 2.5), 0.0, 0.0,
                                      0.45 * Exp(-t * 9.0),        0.0, 0.12 * Exp(-t * 16.0)};
    for (int i = 0; i < kCycle; ++i)
      wave.push_back(Harmonics(amps, static_cast<double>(i) / kCycle));
  }
  return {"bell", ToBytes(wave, 92.0), 36, static_cast<size_t>(kCycles * kCycle), kCycle};
}

}  // namespace tools::instruments
