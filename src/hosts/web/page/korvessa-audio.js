// The page's sound output: an AudioWorklet that plays the stereo frames the page sends it and says
// how far it has played, so that the page renders the music a little ahead. Web host.
class KorvessaOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];       // Float32Arrays of interleaved stereo frames, in order
    this.offset = 0;        // frames of chunks[0] already played
    this.played = 0;        // frames played since the start, silence of an underrun excepted
    this.playing = false;   // the newest chunk holds the program's music (not the silence before it)
    this.starved = false;   // the last quantum found the queue short
    this.underruns = 0;     // times the queue ran short while the music played
    this.peak = 0;          // the loudest sample since the last report
    this.quanta = 0;
    this.port.onmessage = (event) => {
      this.chunks.push(event.data.samples);
      this.playing = event.data.playing;
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] ?? left;
    let short = false;
    for (let i = 0; i < left.length; ++i) {
      const chunk = this.chunks[0];
      if (chunk === undefined) {
        left[i] = right[i] = 0;
        short = true;
        continue;
      }
      const l = chunk[this.offset * 2];
      const r = chunk[this.offset * 2 + 1];
      left[i] = l;
      right[i] = r;
      this.peak = Math.max(this.peak, Math.abs(l), Math.abs(r));
      ++this.played;
      if (++this.offset * 2 >= chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    if (short && !this.starved && this.playing) ++this.underruns;
    this.starved = short;
    // A report every 8 quanta (1,024 frames, 21 ms at 48 kHz).
    if (++this.quanta % 8 === 0) {
      this.port.postMessage({ played: this.played, underruns: this.underruns, peak: this.peak });
      this.peak = 0;
    }
    return true;
  }
}

registerProcessor('korvessa-output', KorvessaOutput);
