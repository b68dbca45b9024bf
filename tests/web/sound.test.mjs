// The page's sound against its emulated clock in headless Chromium: after a suspended
// AudioContext and after a stalled page the sound heard is back with the picture's emulated time
// within 50 ms, what fell due meanwhile dropped rather than played late, and stats() says how far
// behind it was.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { heardAgainstClock, inStep, readWav } from './audio-match.mjs';
import { launch, open, reference, serve, site, waitForState } from './support.mjs';

let server;
let browser;
before(async () => {
  server = await serve(site);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const stats = (page) => page.evaluate(() => window.korvessa.stats());

// Keeps every AudioContext the page makes in window.korvessaTestContexts, so that the test can
// suspend the page's as a background tab or the system would.
const keepContexts = () => {
  const Original = window.AudioContext;
  window.korvessaTestContexts = [];
  window.AudioContext = class extends Original {
    constructor(...args) {
      super(...args);
      window.korvessaTestContexts.push(this);
    }
  };
};

// Records what the page sends to its AudioContext's destination, with the emulated time at each
// stretch's end, in window.korvessaTestRecording: a recorder worklet on the node connected to the
// destination, so that the test hears what leaves the page, not only its counters.
const recordOutput = () => {
  const recording = { chunks: [], tags: [], frames: 0 };
  window.korvessaTestRecording = recording;
  const connect = window.AudioNode.prototype.connect;
  const recorder = `registerProcessor('korvessa-test-recorder', class extends AudioWorkletProcessor {
    constructor() { super(); this.buffer = []; }
    process(inputs) {
      const input = inputs[0];
      for (let i = 0; i < 128; ++i) this.buffer.push(input.length === 0 ? 0 : (input[0][i] + (input[1] ?? input[0])[i]) / 2);
      if (this.buffer.length >= 2048) {
        this.port.postMessage({ samples: Float32Array.from(this.buffer), time: currentTime + 128 / sampleRate });
        this.buffer = [];
      }
      return true;
    }
  });`;
  window.AudioNode.prototype.connect = function (target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (target instanceof window.AudioDestinationNode && !this.korvessaRecorder) {
      const context = this.context;
      const url = URL.createObjectURL(new Blob([recorder], { type: 'text/javascript' }));
      context.audioWorklet.addModule(url).then(() => {
        const node = new window.AudioWorkletNode(context, 'korvessa-test-recorder', { numberOfInputs: 1, numberOfOutputs: 1 });
        node.korvessaRecorder = true;
        node.port.onmessage = (event) => {
          recording.chunks.push(event.data.samples);
          recording.frames += event.data.samples.length;
          // The emulated time when the stretch's last frame left, from the clock now.
          const emulatedMs = window.korvessa.stats().emulatedMs - (context.currentTime - event.data.time) * 1000;
          recording.tags.push({ frame: recording.frames, emulatedMs });
        };
        const silent = context.createGain();
        silent.gain.value = 0;
        connect.call(this, node);
        connect.call(node, silent);
        connect.call(silent, context.destination);
      });
    }
    return result;
  };
};

// The recording so far: { rate, samples, tags }.
async function recorded(page) {
  const { rate, base64, tags } = await page.evaluate(() => {
    const recording = window.korvessaTestRecording;
    const all = new Int16Array(recording.frames);
    let offset = 0;
    for (const chunk of recording.chunks) {
      for (let i = 0; i < chunk.length; ++i) all[offset + i] = Math.max(-32768, Math.min(32767, Math.round(chunk[i] * 32767)));
      offset += chunk.length;
    }
    const bytes = new Uint8Array(all.buffer);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { rate: window.korvessa.stats().audioRate, base64: btoa(binary), tags: recording.tags };
  });
  const bytes = Buffer.from(base64, 'base64');
  const samples = new Float32Array(bytes.length / 2);
  for (let i = 0; i < samples.length; ++i) samples[i] = bytes.readInt16LE(i * 2) / 32768;
  return { rate, samples, tags };
}

// The window of the recording that ends at its frame `end`, with the emulated time at its start
// from the nearest tag after it (within one stretch, so no suspension lies between).
function windowBefore(recording, end, seconds = 1.5) {
  const start = end - Math.round(seconds * recording.rate);
  const tag = recording.tags.find((t) => t.frame >= start);
  return { at: start / recording.rate, emulatedSeconds: (tag.emulatedMs - (tag.frame - start) / recording.rate * 1000) / 1000 };
}

// Waits until the sound heard is within `ms` of the emulated clock and stays so for a second;
// returns how long after the call it was first within.
async function backInStep(page, what, ms = 50) {
  const started = Date.now();
  let first = null;
  const seen = [];
  while (Date.now() - started < 4_000) {
    const figures = await stats(page);
    seen.push(figures.audioBehindMs.toFixed(1));
    if (Math.abs(figures.audioBehindMs) < ms) {
      first ??= Date.now() - started;
      if (Date.now() - started - first >= 1_000) return first;
    } else if (first !== null) {
      assert.fail(`${what}: in step ${first} ms after, then ${figures.audioBehindMs} ms behind ` +
                  `(seen ${seen.join(' ')})`);
    }
    await sleep(50);
  }
  assert.fail(`${what}: the sound is not back within ${ms} ms of the emulated clock ` +
              `(behind: ${seen.join(' ')})`);
}

describe('the sound follows the emulated clock', () => {
  test('after a suspended AudioContext and a 3 s stall of the page, back within 50 ms; stats() says how far behind', async (t) => {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(keepContexts);
    await page.evaluateOnNewDocument(recordOutput);
    const frames = () => page.evaluate(() => window.korvessaTestRecording.frames);
    const marks = [];
    const { problems } = await open(browser, `${server.url}?keys=h`, page);
    await waitForState(page, 'running');
    await page.waitForFunction(() => window.korvessa.stats().audioPlaying, { timeout: 20_000, polling: 50 });
    await backInStep(page, 'at the start of the music');
    assert.ok((await stats(page)).audioWorstBehindMs < 50);

    await sleep(1_000);
    marks.push(await frames());
    // The context suspended for 3 s, as a background tab's: the emulated clock goes on.
    const before = await stats(page);
    await page.evaluate(() => window.korvessaTestContexts[0].suspend());
    await sleep(3_000);
    const suspended = await stats(page);
    assert.equal(suspended.audioState, 'suspended');
    assert.ok(suspended.emulatedMs - before.emulatedMs > 2_900, 'the emulated clock stood with the sound');
    await page.evaluate(() => window.korvessaTestContexts[0].resume());
    const afterResume = await backInStep(page, 'after the resume');
    await sleep(500);
    marks.push(await frames());
    const resumed = await stats(page);
    t.diagnostic(`after 3 s suspended: in step ${afterResume} ms after the resume; worst ` +
                 `${resumed.audioWorstBehindMs.toFixed(0)} ms behind`);
    assert.ok(resumed.audioWorstBehindMs > 2_500, `worst behind ${resumed.audioWorstBehindMs} ms`);

    // The page's thread busy for 3 s: nothing renders sound meanwhile, and the worklet starves.
    await page.evaluate(() => {
      const end = performance.now() + 3_000;
      while (performance.now() < end) {
        // a page stuck in a script
      }
    });
    const afterStall = await backInStep(page, 'after the stall');
    await sleep(500);
    marks.push(await frames());
    const stalled = await stats(page);
    t.diagnostic(`after a 3 s stall: in step ${afterStall} ms after; ${stalled.audioResyncs} resyncs`);
    assert.ok(stalled.audioResyncs >= 2);
    assert.equal(stalled.audioState, 'running');
    assert.ok(stalled.audioLoudest > 0.01, 'the music plays');

    // What left the page, found in the native run's sound: each stretch where the emulated clock
    // says, before the suspension, after the resume and after the stall alike.
    const recording = await recorded(page);
    const windows = marks.map((end) => windowBefore(recording, end));
    const heard = heardAgainstClock(recording, readWav(join(reference, 'audio-h.wav')), windows, { slack: 1.5 });
    t.diagnostic(`heard against the clock: ${heard.map((w) => `${w.offByMs?.toFixed(1)} ms (score ${w.score.toFixed(2)})`).join(', ')}`);
    assert.ok(heard.every((window) => inStep(window)), JSON.stringify(heard));
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('where the browser blocks sound until a gesture', () => {
  let blocking;
  before(async () => {
    blocking = await launch({ autoplay: false });
  });
  after(async () => {
    await blocking?.close();
  });

  test('a link that picks a device shows the start prompt over the menu; the gesture starts picture and sound together', async () => {
    const { page, problems } = await open(blocking, `${server.url}?keys=h`);
    await waitForState(page, 'menu');
    await page.waitForFunction(() => window.korvessa.prompt, { timeout: 5_000 });
    const prompt = await page.evaluate(() => {
      const overlay = document.getElementById('overlay');
      return { text: overlay.textContent, shown: !overlay.hidden && overlay.getBoundingClientRect().height > 0 };
    });
    assert.ok(prompt.shown);
    assert.match(prompt.text, /Click or press a key to start/);
    assert.match(prompt.text, /Whether this browser can play the sound shows once it starts/);
    // The run waits at its menu: the prompt is the page's, the emulated screen is the menu's.
    await sleep(1_000);
    assert.equal(await page.evaluate(() => window.korvessa.state), 'menu');
    assert.equal(await page.evaluate(() => window.korvessa.frameLog()), '');
    assert.equal((await stats(page)).audioState, 'suspended');
    const menuText = await page.evaluate(() => window.korvessa.consoleText());
    assert.match(menuText, /Select an output device : $/);

    await page.keyboard.press('x');
    await waitForState(page, 'running');
    assert.equal(await page.evaluate(() => window.korvessa.prompt), false);
    assert.equal(await page.evaluate(() => document.getElementById('overlay').hidden), true);
    // The menu took the link's h, not the x of the gesture.
    assert.match(await page.evaluate(() => window.korvessa.consoleText()), /Select an output device : h\r\n/);
    await page.waitForFunction(() => window.korvessa.stats().audioPlaying, { timeout: 20_000, polling: 50 });
    await backInStep(page, 'from the start');
    const figures = await stats(page);
    assert.equal(figures.audioState, 'running');
    assert.ok(figures.audioWorstBehindMs < 50, `at worst ${figures.audioWorstBehindMs} ms behind`);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('no sound picked, or the virtual clock: no prompt, the run starts at once', async () => {
    for (const query of ['?keys=p', '?keys=h&clock=virtual']) {
      const { page, problems } = await open(blocking, `${server.url}${query}`);
      await page.waitForFunction(() => ['running', 'ended'].includes(window.korvessa.state), { timeout: 20_000 });
      assert.equal(await page.evaluate(() => window.korvessa.prompt), false, query);
      assert.deepEqual(problems, [], query);
      await page.close();
    }
  });

  test('a gesture that gets no sound: one line says there is no sound output, and the intro goes on', async () => {
    const page = await blocking.newPage();
    // An AudioContext that never runs, as in a browser with no audio server.
    await page.evaluateOnNewDocument(() => {
      window.AudioContext.prototype.resume = () => Promise.resolve();
    });
    const { problems } = await open(blocking, server.url, page);
    await waitForState(page, 'menu');
    // Before any gesture the page cannot know, and says so.
    await page.waitForFunction(() => window.korvessa.notices.length > 0, { timeout: 5_000 });
    assert.match((await page.evaluate(() => window.korvessa.notices)).join('\n'),
                 /whether this browser can play it shows then/);
    await page.keyboard.press('h');
    await waitForState(page, 'running');
    await page.waitForFunction(() => window.korvessa.stats().noSoundOutput, { timeout: 3_000 });
    const lines = await page.evaluate(() => window.korvessa.notices);
    assert.equal(lines.filter((line) => /^No sound output/.test(line)).length, 1, JSON.stringify(lines));
    // The line of before the gesture has gone.
    assert.ok(!lines.some((line) => /shows then/.test(line)), JSON.stringify(lines));
    await sleep(1_500);
    const figures = await stats(page);
    assert.equal(await page.evaluate(() => window.korvessa.state), 'running');
    assert.ok(figures.frames > 0, 'the intro goes on');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
