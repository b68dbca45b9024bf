// The search for a recorded stretch of sound in the native runner's --audio recording, which the
// page's tests use to check the sound heard: found to the millisecond through another rate, gain
// and noise, silence found nowhere, and the sound of a stalled output told apart from the sound
// kept to the clock.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { findInReference, heardAgainstClock, inStep, readWav } from './audio-match.mjs';
import { reference } from './support.mjs';

const native = readWav(join(reference, 'audio-h.wav'));

// `seconds` of the reference from `from`, at `rate` (linear interpolation), times `gain`, with
// noise of amplitude `noise` from a fixed seed.
function stretch(from, seconds, { rate = native.rate, gain = 1, noise = 0 } = {}) {
  const out = new Float32Array(Math.round(seconds * rate));
  let seed = 12345;
  for (let i = 0; i < out.length; ++i) {
    const t = (from + i / rate) * native.rate;
    const j = Math.floor(t);
    const x = native.samples[j] + (native.samples[j + 1] - native.samples[j]) * (t - j);
    seed = (seed * 1103515245 + 12345) >>> 0;
    out[i] = x * gain + noise * (seed / 2 ** 31 - 1);
  }
  return out;
}
const joined = (...parts) => {
  const out = new Float32Array(parts.reduce((n, part) => n + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
};

describe('finding a recording in the native sound', () => {
  test('a stretch is found where it was taken, through another rate, a gain and noise', () => {
    const cases = [
      { from: 10.0, rate: 48_000, gain: 1, noise: 0 },
      { from: 31.37, rate: 44_100, gain: 0.4, noise: 0.02 },
      { from: 62.5, rate: 44_100, gain: 0.8, noise: 0.05 },
    ];
    for (const { from, rate, gain, noise } of cases) {
      const match = findInReference({ rate, samples: stretch(from, 1.5, { rate, gain, noise }) }, native,
                                    { from: from - 2, to: from + 2 });
      assert.ok(match !== null, `${from} s`);
      assert.ok(Math.abs(match.seconds - from) < 0.002, `${from} s found at ${match.seconds} s`);
      assert.ok(match.score > 0.8, `${from} s: score ${match.score}`);
    }
  });

  test('silence is found nowhere', () => {
    assert.equal(findInReference({ rate: 48_000, samples: new Float32Array(48_000) }, native), null);
  });

  test('sound kept to the clock through a stall is in step; sound played late after it is not', () => {
    const rate = 44_100;
    const gap = new Float32Array(Math.round(0.5 * rate));
    // 3 s heard, then 0.5 s of silence while the clock moved on 3.5 s (the output stalled):
    // kept to the clock, the sound goes on from the present; played late, from where it stopped.
    const keptSound = joined(stretch(10, 3, { rate }), gap, stretch(16.5, 3, { rate }));
    const lateSound = joined(stretch(10, 3, { rate }), gap, stretch(13, 3, { rate }));
    // The emulated times at 1 s and at 4 s of the recording; the reference starts at 90 s.
    const windows = [{ at: 1, emulatedSeconds: 101 }, { at: 4, emulatedSeconds: 107 }];
    const kept = heardAgainstClock({ rate, samples: keptSound }, native, windows, { referenceStart: 90 });
    assert.ok(kept.every((window) => inStep(window, 5)), JSON.stringify(kept));
    // Played late, it is found the whole stall behind (3.5 s) when looked for that far, and
    // nowhere near where it should be when not.
    const behind = heardAgainstClock({ rate, samples: lateSound }, native, windows,
                                     { referenceStart: 90, followSlack: 4 });
    assert.ok(Math.abs(behind[1].offByMs + 3_500) < 5, JSON.stringify(behind));
    const near = heardAgainstClock({ rate, samples: lateSound }, native, windows, { referenceStart: 90 });
    assert.ok(inStep(near[0]) && !inStep(near[1]), JSON.stringify(near));
  });
});
