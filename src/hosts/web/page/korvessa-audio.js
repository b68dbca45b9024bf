// The page's sound output: an AudioWorklet that plays the stereo frames the page sends it, each
// chunk with the number of its first frame on the run's sound timeline, and says which frame it
// is at, so that the page keeps the sound to the emulated clock: it renders a little ahead, and
// when the output has fallen behind (a suspended context, a stalled page) it has the queue
// dropped and sends the present. Web host.
class KorvessaOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];       // { samples: Float32Array of interleaved stereo frames, start }, in order
    this.offset = 0;        // frames of chunks[0] already played
    this.played = 0;        // frames played since the start, silence of an underrun excepted
    this.playing = false;   // the newest chunk holds the program's music (not the silence before it)
    this.starved = false;   // the last quantum found the queue short
    this.underruns = 0;     // times the queue ran short while the music played
    this.peak = 0;          // the loudest sample since the last report
    this.quanta = 0;
    this.silence = 0;       // frames of silence to play before the queue goes on
    this.flushes = 0;       // resyncs done: a report says after which one it was made
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.samples === undefined) {
        ++this.flushes;
        if (message.flush) {
          // A new run: its timeline starts again.
          this.chunks = [];
          this.offset = 0;
          this.silence = 0;
        } else if (message.dropUntil !== undefined) {
          // What fell due while nothing played it is dropped, never played late.
          this.silence = 0;
          while (this.chunks.length > 0) {
            const chunk = this.chunks[0];
            const frames = chunk.samples.length / 2;
            if (chunk.start + frames <= message.dropUntil) {
              this.chunks.shift();
              this.offset = 0;
              continue;
            }
            this.offset = Math.max(this.offset, message.dropUntil - chunk.start);
            break;
          }
        } else if (message.silence !== undefined) {
          // Ahead of the clock: the sound waits for it.
          this.silence += message.silence;
        }
        return;
      }
      this.chunks.push({ samples: message.samples, start: message.start });
      this.playing = message.playing;
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] ?? left;
    let short = false;
    for (let i = 0; i < left.length; ++i) {
      const chunk = this.chunks[0];
      if (this.silence > 0) {
        left[i] = right[i] = 0;
        --this.silence;
        continue;
      }
      if (chunk === undefined) {
        left[i] = right[i] = 0;
        short = true;
        continue;
      }
      const l = chunk.samples[this.offset * 2];
      const r = chunk.samples[this.offset * 2 + 1];
      left[i] = l;
      right[i] = r;
      this.peak = Math.max(this.peak, Math.abs(l), Math.abs(r));
      ++this.played;
      if (++this.offset * 2 >= chunk.samples.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    if (short && !this.starved && this.playing) ++this.underruns;
    this.starved = short;
    // A report every 4 quanta (512 frames, 11 ms at 48 kHz): the frame of the timeline that is
    // next to leave (null when the queue is empty), the context's time when it leaves, and how
    // many flushes came before (a report from before the page's last flush is out of date).
    if (++this.quanta % 4 === 0) {
      const next = this.chunks[0];
      this.port.postMessage({ played: this.played, underruns: this.underruns, peak: this.peak,
                              position: next === undefined ? null : next.start + this.offset - this.silence,
                              time: currentTime + left.length / sampleRate,
                              flushes: this.flushes });
      this.peak = 0;
    }
    return true;
  }
}

registerProcessor('korvessa-output', KorvessaOutput);
