// The page's sound against its emulated clock in each engine, sound blocked until a gesture as
// browsers have it: the start prompt of a link that picks a device; after a suspended AudioContext
// and after a stalled page the sound is back with the picture's emulated time within 50 ms, what
// fell due meanwhile dropped rather than played late; what the engine plays, recorded at the
// PulseAudio null sink, found in the native run's sound where the clock says; and the line of no
// sound output.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before } from 'node:test';

import { heardAgainstClock, inStep, readWav } from './audio-match.mjs';
import {
  canvasBox, eachEngine, korvessa, launch, problems, reference, serve, site, startSoundServer, waitFor, waitForState,
} from './support.mjs';

const stats = (page) => korvessa(page, 'stats', []);
const state = (page) => korvessa(page, 'state');

// A click at the left end of the picture's foot, clear of the controls and of the menu's rows:
// a gesture that picks nothing (on the start prompt, it starts the run).
async function gesture(page) {
  const box = await canvasBox(page);
  await page.click(box.x + 8, box.y + box.height - 2);
}

// Waits until the page says its sound is within `ms` of the emulated clock and stays so for a
// second; returns how long after the call it was first within.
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

// The emulated time of the picture now, as a moment of `recording` (seconds from its first
// sample): the page's clock read halfway through the round trip.
async function mark(page, recording) {
  const asked = Date.now();
  const { emulatedMs } = await stats(page);
  const answered = Date.now();
  return { at: ((asked + answered) / 2 - recording.startedAt) / 1000, emulatedSeconds: emulatedMs / 1000 };
}

// Interleaved stereo 16-bit samples as { rate, samples } of their channels' mean.
function mono(interleaved, rate = 44_100) {
  const samples = new Float32Array(interleaved.length >> 1);
  for (let i = 0; i < samples.length; ++i) samples[i] = (interleaved[2 * i] + interleaved[2 * i + 1]) / 65536;
  return { rate, samples };
}

eachEngine('the sound', (engine, check) => {
  let server;
  let sound;
  let browser;
  before(async () => {
    server = await serve(site);
    sound = await startSoundServer();
    browser = await launch(engine, { env: sound.env });
  });
  after(async () => {
    await browser?.close();
    await sound?.stop();
    await server?.close();
  });

  check('a link that picks a device shows the start prompt over the menu; a key starts picture and sound together', async () => {
    const page = await browser.open(`${server.url}?keys=h`);
    await waitForState(page, 'menu');
    await waitFor(page, () => window.korvessa.prompt, null, { timeout: 5_000 });
    const prompt = await page.evaluate(() => {
      const overlay = document.getElementById('overlay');
      return { text: overlay.textContent, shown: !overlay.hidden && overlay.getBoundingClientRect().height > 0 };
    });
    assert.ok(prompt.shown);
    assert.match(prompt.text, /Click or press a key to start/);
    assert.match(prompt.text, /Whether this browser can play the sound shows once it starts/);
    // The run waits at its menu: the prompt is the page's, the emulated screen is the menu's.
    await sleep(1_000);
    assert.equal(await state(page), 'menu');
    assert.equal(await korvessa(page, 'frameLog', []), '');
    assert.equal((await stats(page)).audioState, 'suspended');
    assert.match(await korvessa(page, 'consoleText', []), /Select an output device : $/);

    await page.press('x');
    await waitForState(page, 'running');
    assert.equal(await korvessa(page, 'prompt'), false);
    assert.equal(await page.evaluate(() => document.getElementById('overlay').hidden), true);
    // The menu took the link's h, not the x of the gesture.
    assert.match(await korvessa(page, 'consoleText', []), /Select an output device : h\r\n/);
    await waitFor(page, () => window.korvessa.stats().audioPlaying, null, { timeout: 20_000, every: 50 });
    await backInStep(page, 'from the start');
    const figures = await stats(page);
    assert.equal(figures.audioState, 'running');
    assert.ok(figures.audioWorstBehindMs < 50, `at worst ${figures.audioWorstBehindMs} ms behind`);
    assert.deepEqual(await problems(page, server), []);
    await page.close();
  });

  check('no sound picked, or the virtual clock: no prompt, the run starts at once', async () => {
    for (const query of ['?keys=p', '?keys=h&clock=virtual']) {
      const page = await browser.open(`${server.url}${query}`);
      await waitFor(page, () => ['running', 'ended'].includes(window.korvessa?.state), null, { timeout: 20_000 });
      assert.equal(await korvessa(page, 'prompt'), false, query);
      assert.deepEqual(await problems(page, server), [], query);
      await page.close();
    }
  });

  check('after a suspended AudioContext and a 3 s stall of the page, heard back within 50 ms of the picture\'s clock', async (t) => {
    const page = await browser.open(`${server.url}?keys=h`);
    await waitForState(page, 'menu');
    await gesture(page);
    await waitForState(page, 'running');
    await waitFor(page, () => window.korvessa.stats().audioPlaying, null, { timeout: 20_000, every: 50 });
    await backInStep(page, 'at the start of the music');
    assert.ok((await stats(page)).audioWorstBehindMs < 50);

    // What the sink plays from here on, with the picture's emulated time at moments of it.
    const recording = sound.startRecording();
    await sleep(1_000);
    const marks = [await mark(page, recording)];
    await sleep(1_600);

    // The context suspended for 3 s, as a background tab's: the emulated clock goes on.
    const before = await stats(page);
    await page.evaluate(() => window.korvessa.audioContext.suspend());
    await sleep(3_000);
    const suspended = await stats(page);
    assert.equal(suspended.audioState, 'suspended');
    assert.ok(suspended.emulatedMs - before.emulatedMs > 2_900, 'the emulated clock went on without the sound');
    await page.evaluate(() => window.korvessa.audioContext.resume());
    const afterResume = await backInStep(page, 'after the resume');
    marks.push(await mark(page, recording));
    await sleep(1_600);
    const resumed = await stats(page);
    t.diagnostic(`${engine}: after 3 s suspended: in step ${afterResume} ms after the resume; worst ` +
                 `${resumed.audioWorstBehindMs.toFixed(0)} ms behind`);
    assert.ok(resumed.audioWorstBehindMs > 2_500, `worst behind ${resumed.audioWorstBehindMs} ms`);

    // The page's thread busy for 3 s: nothing renders sound meanwhile, and the output starves.
    await page.evaluate(() => {
      const end = performance.now() + 3_000;
      while (performance.now() < end) {
        // a page stuck in a script
      }
    });
    const afterStall = await backInStep(page, 'after the stall');
    marks.push(await mark(page, recording));
    await sleep(1_600);
    const heardSamples = await recording.stop();
    const stalled = await stats(page);
    t.diagnostic(`${engine}: after a 3 s stall: in step ${afterStall} ms after; ${stalled.audioResyncs} resyncs`);
    assert.ok(stalled.audioResyncs >= 2);
    assert.equal(stalled.audioState, 'running');
    assert.ok(stalled.audioLoudest > 0.01, 'the music plays');

    // What the sink played, found in the native run's sound: each stretch where the picture's
    // clock says, before the suspension, after the resume and after the stall alike (the first
    // gives the offset between the two runs' timelines, the output's latency included).
    const heard = heardAgainstClock(mono(heardSamples), readWav(join(reference, 'audio-h.wav')), marks, { slack: 1.5 });
    t.diagnostic(`${engine}: heard against the clock: ` +
                 `${heard.map((w) => `${w.offByMs?.toFixed(1)} ms (score ${w.score.toFixed(2)})`).join(', ')}`);
    assert.ok(heard.every((window) => inStep(window)), JSON.stringify(heard));
    assert.deepEqual(await problems(page, server), []);
    await page.close();
  });

  check('a gesture that gets no sound: one line says there is no sound output, and the intro goes on', async () => {
    const page = await browser.open(server.url);
    await waitForState(page, 'menu');
    // Before any gesture the page cannot know, and says so.
    await waitFor(page, () => window.korvessa.notices.length > 0, null, { timeout: 5_000 });
    assert.match((await korvessa(page, 'notices')).join('\n'), /whether this browser can play it shows then/);
    // An AudioContext that never runs, as in a browser with no audio server.
    await page.evaluate(() => {
      window.korvessa.audioContext.resume = () => Promise.resolve();
    });
    await page.press('h');
    await waitForState(page, 'running');
    await waitFor(page, () => window.korvessa.stats().noSoundOutput, null, { timeout: 3_000 });
    const lines = await korvessa(page, 'notices');
    assert.equal(lines.filter((line) => /^No sound output/.test(line)).length, 1, JSON.stringify(lines));
    // The line of before the gesture has gone.
    assert.ok(!lines.some((line) => /shows then/.test(line)), JSON.stringify(lines));
    const first = await stats(page);
    await sleep(1_500);
    assert.equal(await state(page), 'running');
    assert.ok((await stats(page)).frames > first.frames, 'the intro goes on');
    assert.deepEqual(await problems(page, server), []);
    await page.close();
  });
});
