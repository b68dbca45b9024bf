// Where in a reference recording a stretch of recorded sound is: what the page's tests use to
// check the sound heard (a browser's output recorded, e.g. a PulseAudio null sink's monitor
// through parec) against the native runner's --audio WAV. Both are brought to one channel at
// a low rate, and the offset is the peak of their normalised cross-correlation, found through
// an FFT.
import { readFileSync } from 'node:fs';

// The rate the two are compared at: the music's shape is well below 4 kHz.
const kMatchRate = 8_000;

// A 16-bit PCM WAV file as { rate, samples: Float32Array } of its channels' mean.
export function readWav(path) {
  return parseWav(readFileSync(path));
}

// The same, from the file's bytes (a parec recording written as WAV, a test's own).
export function parseWav(bytes) {
  if (bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE') {
    throw new Error('not a WAV file');
  }
  let offset = 12;
  let format = null;
  while (offset + 8 <= bytes.length) {
    const name = bytes.toString('latin1', offset, offset + 4);
    const size = bytes.readUInt32LE(offset + 4);
    const body = offset + 8;
    if (name === 'fmt ') {
      format = { code: bytes.readUInt16LE(body), channels: bytes.readUInt16LE(body + 2),
                 rate: bytes.readUInt32LE(body + 4), bits: bytes.readUInt16LE(body + 14) };
    } else if (name === 'data') {
      if (!format || format.code !== 1 || format.bits !== 16) throw new Error('not 16-bit PCM');
      // A recording stopped by a signal may leave the size at its largest: the file's end stops it.
      const frames = Math.floor(Math.min(size, bytes.length - body) / (2 * format.channels));
      const samples = new Float32Array(frames);
      for (let i = 0; i < frames; ++i) {
        let sum = 0;
        for (let c = 0; c < format.channels; ++c) sum += bytes.readInt16LE(body + (i * format.channels + c) * 2);
        samples[i] = sum / format.channels / 32768;
      }
      return { rate: format.rate, samples };
    }
    offset = body + size + (size & 1);
  }
  throw new Error('a WAV file with no data');
}

// `sound` at kMatchRate: each output sample the mean of the input over its span (which keeps
// what lies below the new rate's half and averages out most of what lies above).
function toMatchRate({ rate, samples }) {
  const step = rate / kMatchRate;
  const out = new Float32Array(Math.floor(samples.length / step));
  for (let i = 0; i < out.length; ++i) {
    const from = i * step;
    const to = from + step;
    let sum = 0;
    let weight = 0;
    for (let j = Math.floor(from); j < Math.ceil(to) && j < samples.length; ++j) {
      const w = Math.min(j + 1, to) - Math.max(j, from);
      sum += samples[j] * w;
      weight += w;
    }
    out[i] = weight > 0 ? sum / weight : 0;
  }
  return out;
}

// An in-place radix-2 FFT of `re` and `im` (their length a power of two); `inverse` unscaled.
function fft(re, im, inverse) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let length = 2; length <= n; length <<= 1) {
    const angle = (inverse ? 2 : -2) * Math.PI / length;
    const wr = Math.cos(angle);
    const wi = Math.sin(angle);
    for (let start = 0; start < n; start += length) {
      let cr = 1;
      let ci = 0;
      for (let k = 0; k < length / 2; ++k) {
        const a = start + k;
        const b = a + length / 2;
        const tr = re[b] * cr - im[b] * ci;
        const ti = re[b] * ci + im[b] * cr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
        const next = cr * wr - ci * wi;
        ci = cr * wi + ci * wr;
        cr = next;
      }
    }
  }
}

// Where `recording` ({ rate, samples }) starts in `reference` ({ rate, samples }), in seconds of
// the reference, with `score` the normalised correlation there (1: the same shape, whatever
// the gain). Null when the recording is silent. Offsets searched: `from` to `to` seconds (the
// whole reference by default; a tune repeats its patterns, so a search near where the sound
// should be is the one to trust).
export function findInReference(recording, reference, { from = 0, to = Infinity } = {}) {
  const rec = toMatchRate(recording);
  const ref = toMatchRate(reference);
  let recEnergy = 0;
  for (const x of rec) recEnergy += x * x;
  if (recEnergy < 1e-6 * rec.length || rec.length > ref.length) return null;
  let size = 1;
  while (size < ref.length + rec.length) size <<= 1;
  const aRe = new Float64Array(size);
  const aIm = new Float64Array(size);
  const bRe = new Float64Array(size);
  const bIm = new Float64Array(size);
  aRe.set(ref);
  bRe.set(rec);
  fft(aRe, aIm, false);
  fft(bRe, bIm, false);
  // The reference times the conjugate of the recording: the correlation at every lag.
  for (let i = 0; i < size; ++i) {
    const re = aRe[i] * bRe[i] + aIm[i] * bIm[i];
    const im = aIm[i] * bRe[i] - aRe[i] * bIm[i];
    aRe[i] = re;
    aIm[i] = im;
  }
  fft(aRe, aIm, true);
  // Normalised by the energy of the reference under the recording at each lag.
  const prefix = new Float64Array(ref.length + 1);
  for (let i = 0; i < ref.length; ++i) prefix[i + 1] = prefix[i] + ref[i] * ref[i];
  let best = { lag: -1, score: -Infinity };
  const last = Math.min(ref.length - rec.length, Math.floor(to * kMatchRate));
  for (let lag = Math.max(Math.ceil(from * kMatchRate), 0); lag <= last; ++lag) {
    const energy = prefix[lag + rec.length] - prefix[lag];
    if (energy < 1e-6 * rec.length) continue;
    const score = aRe[lag] / size / Math.sqrt(energy * recEnergy);
    if (score > best.score) best = { lag, score };
  }
  if (best.lag < 0) return null;
  return { seconds: best.lag / kMatchRate, score: best.score };
}

// How far each window of `recording` is from where the emulated clock says it should be in
// `reference`: `windows` are { at, emulatedSeconds } (a moment of the recording, in seconds from
// its start, and the emulated time heard then), each looked up over `length` seconds. The first
// is looked for within `slack` seconds of emulatedSeconds - `referenceStart` (the emulated time
// at the reference's start, known only roughly: the runs' start-up differs), and its offset
// between the two timelines is the base; the others within `followSlack` of where that base puts
// them. Returns the windows with `found` (seconds of the reference, null when silent) and
// `offByMs`, the departure from the base.
export function heardAgainstClock(recording, reference, windows,
                                  { referenceStart = 0, slack = 1, followSlack = 0.3, length = 1.5 } = {}) {
  let base = null;
  return windows.map(({ at, emulatedSeconds }) => {
    const from = Math.round(at * recording.rate);
    const slice = { rate: recording.rate, samples: recording.samples.subarray(from, from + Math.round(length * recording.rate)) };
    const expected = emulatedSeconds - (base === null ? referenceStart : -base);
    const within = base === null ? slack : followSlack;
    const match = findInReference(slice, reference, { from: expected - within, to: expected + within });
    if (match === null) return { at, emulatedSeconds, found: null, score: 0, offByMs: null };
    base ??= match.seconds - emulatedSeconds;
    return { at, emulatedSeconds, found: match.seconds, score: match.score,
             offByMs: (match.seconds - emulatedSeconds - base) * 1000 };
  });
}

// A window of heardAgainstClock found where the clock puts it: a clear match within `ms`.
export const inStep = (window, ms = 50) =>
  window.found !== null && window.score >= 0.7 && Math.abs(window.offByMs) < ms;
