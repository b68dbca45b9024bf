// The song's instruments, synthesized: drums from tone sweeps and filtered noise, the tuned ones
// from sums of harmonics over whole cycles so that their loops join without a click. Tool.
#pragma once

#include <cmath>
#include <vector>

#include "gen_math.h"
#include "protracker.h"

namespace tools::instruments {

// A sample played at C-2 (period 428) runs at 3,546,895 / 428 Hz on a PAL Amiga: the rate the
// drums are made at, so that they sound at C-2 as designed. Everything stays well below half of
// it (4.1 kHz), which also keeps the instruments clean when mixed at 10,000 Hz.
constexpr double kRate = 3546895.0 / 428.0;
// The loudest sample value: four channels summed at full volume keep well within the mixer.
constexpr double kPeak = 100.0;

// `wave` scaled so that its largest magnitude is `peak`, rounded to signed bytes, padded to an
// even length.
std::vector<int8_t> ToBytes(const std::vector<double>& wave, double peak = kPeak);

// A gentle saturation that thickens a drum without hard edges.
double Saturate(double x);

// A kick drum: a sine swept down from 170 Hz to 46 Hz, fading in a third of a second.
mod::Sample Kick();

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
mod::Sample Snare();

// A hi-hat: bright noise with a short (closed) or longer (open) decay.
mod::Sample HiHat(bool open);

// The kick with a long cymbal wash over it, for the first beat of a section.
mod::Sample KickCrash();

// The sum of sine harmonics 1..amplitudes.size() with those amplitudes, at `phase` turns of the
// fundamental.
double Harmonics(const std::vector<double>& amplitudes, double phase);

// A plucked bass: a 64-sample cycle (C-2 sounds near 130 Hz, so the bass lives in octave 1), bright
// at the attack, mellowing over 24 cycles into the looped last cycle.
mod::Sample Bass();

// A chord in one sample: root, a slightly detuned root, the fifth and the tenth above (major or
// minor), each a soft sawtooth. The loop holds whole numbers of cycles of every voice (the root's
// cycle is 64 samples, as the bass's), so it repeats seamlessly; a slow swell leads into it.
mod::Sample Pad(bool major);

// A square-ish pluck for the arpeggios: a 32-sample cycle (C-2 near 259 Hz), fading over 40
// cycles to a quiet looped tail.
mod::Sample Pluck();

// The lead: a pulse wave whose width sways slowly; the 2,048-sample loop holds 64 cycles of 32
// samples and one full sway, only the first five harmonics of the pulse.
mod::Sample Lead();

// A soft electric-piano bell: a 32-sample cycle whose upper partials die away faster than the
// fundamental, settling into a quiet looped cycle.
mod::Sample Bell();

}  // namespace tools::instruments
