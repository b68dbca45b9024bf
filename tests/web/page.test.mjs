// The page in each browser engine (Chromium, Firefox ESR, WebKitGTK) against the native programs:
// what it shows, the frames it computes on the virtual clock, its keys and clicks, and its pace and
// sound in real time, with sound blocked until a gesture as browsers have it by default.
// KORVESSA_ENGINES=chromium,firefox picks engines; they run side by side, each one's tests in turn.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import {
  canvasBox, engines, korvessa, launch, noSoundEnvironment, picture, problems, readPng, reference, serve, site,
  startSoundServer, treeCpuSeconds, waitFor, waitForState,
} from './support.mjs';

// The display's rate: 25,175,000 dots a second, 359,200 a frame.
const kFramesPerSecond = 25_175_000 / 359_200;

// How many pixels of two RGBA pictures of one size differ.
function differingPixels(a, b) {
  assert.equal(`${a.width}x${a.height}`, `${b.width}x${b.height}`);
  let count = 0;
  for (let i = 0; i < a.rgba.length; i += 4) {
    if (a.rgba.compare(b.rgba, i, i + 4, i, i + 4) !== 0) ++count;
  }
  return count;
}

// The menu's first picture as the native capture wrote it (--text-frames, first file).
const menuReference = () => readPng(join(reference, 'text-p', readdirSync(join(reference, 'text-p')).sort()[0]));


const stats = (page) => korvessa(page, 'stats', []);
const state = (page) => korvessa(page, 'state');

// Until the program has started: at its menu, or already past it when the link typed a row.
const started = (page) => waitFor(page, () => ['menu', 'running'].includes(window.korvessa?.state), null,
                                  { describe: async () => `the program's start; state ${await state(page)}` });

// A click below the menu's rows, which picks nothing: a gesture that lets the page's sound start.
async function gesture(page) {
  const box = await canvasBox(page);
  await page.click(box.x + 8, box.y + box.height - 2);
}

const selected = (process.env.KORVESSA_ENGINES ?? engines.join(',')).split(',').filter((name) => name !== '');

describe('the page', { concurrency: true }, () => {
  for (const engine of selected) {
    describe(engine, { concurrency: false }, () => pageTests(engine));
  }
});

function pageTests(engine) {
  // Each test's name starts with its engine, so that a failure says where at once.
  const check = (name, fn) => test(`${engine}: ${name}`, fn);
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

  describe('the menu', () => {
    check('loads with no error and shows the menu pixel for pixel as the native rendering', async (t) => {
      const page = await browser.open(`${server.url}?clock=virtual`);
      await waitForState(page, 'menu');
      const figures = await stats(page);
      t.diagnostic(`${engine}: load to menu ${figures.menuAtMs.toFixed(0)} ms`);
      // The program waits for its key on the virtual clock: the picture is that of the key read.
      assert.equal(differingPixels(await picture(page), menuReference()), 0);
      assert.equal(await state(page), 'menu');
      assert.deepEqual(await problems(page, server), []);
      await page.close();
    });

    check('an exception and a rejection that no code handles are in window.korvessa.errors', async () => {
      // What the other tests' "no error" rests on, in the engines whose driver sees no console.
      const page = await browser.open(`${server.url}?clock=virtual`);
      await waitForState(page, 'menu');
      await page.evaluate(() => {
        const script = document.createElement('script');
        script.textContent = 'setTimeout(() => { throw new Error("thrown on purpose"); });' +
                             'Promise.reject(new Error("rejected on purpose"));';
        document.body.appendChild(script);
      });
      const errors = await waitFor(page, () => window.korvessa.errors.length >= 2 && window.korvessa.errors, null,
                                   { timeout: 5_000, describe: async () => `two errors: ${await korvessa(page, 'errors')}` });
      assert.equal(errors.length, 2, errors.join('; '));
      assert.ok(errors.some((line) => /^error: .*thrown on purpose/.test(line)), errors.join('; '));
      assert.ok(errors.some((line) => /^unhandled rejection: .*rejected on purpose/.test(line)), errors.join('; '));
      await page.close();
    });

    check('a click on a menu row picks that row, a click elsewhere nothing', async () => {
      // The device the key h gives, from the same page.
      const typed = await browser.open(`${server.url}?keys=h&clock=virtual`);
      await waitForState(typed, 'ended');
      const device = (await stats(typed)).soundDevice;
      assert.deepEqual(await problems(typed, server), []);
      await typed.close();

      const page = await browser.open(`${server.url}?clock=virtual`);
      await waitForState(page, 'menu');
      const box = await canvasBox(page);
      // The 4:3 picture is centred; text rows are 1/25 of its height.
      const height = Math.min(box.height, box.width * 3 / 4);
      const top = box.y + (box.height - height) / 2;
      const rowCentre = (row) => top + (row + 0.5) * height / 25;
      const rowOf = async (letter) => {
        // The menu is written from the top of a cleared screen, a row a line.
        const text = (await korvessa(page, 'consoleText', [])).split('\f').pop();
        return text.split('\r\n').findIndex((line) => line.startsWith(`${letter}.`));
      };
      const blank = (await rowOf('p')) + 1;  // the empty line after the last row
      await page.click(box.x + box.width / 2, rowCentre(blank));
      await sleep(200);
      assert.equal(await state(page), 'menu');
      await page.click(box.x + 40, rowCentre(await rowOf('h')));
      await waitForState(page, 'ended');
      assert.equal((await stats(page)).soundDevice, device);
      assert.notEqual(device, 255);
      assert.deepEqual(await problems(page, server), []);
      await page.close();
    });

    check('a double-click goes fullscreen and F11 back, and neither reaches the program', async () => {
      const page = await browser.open(`${server.url}?clock=virtual`);
      await waitForState(page, 'menu');
      const box = await canvasBox(page);
      // Row 24, below the menu: a click there is no pick.
      await page.click(box.x + 8, box.y + box.height - 2, { count: 2 });
      await waitFor(page, () => document.fullscreenElement !== null, null, { timeout: 5_000 });
      await page.press('F11');
      await waitFor(page, () => document.fullscreenElement === null, null, { timeout: 5_000 });
      assert.equal(await state(page), 'menu');
      assert.deepEqual(await problems(page, server), []);
      await page.close();
    });
  });

  describe('a whole run on the virtual clock', () => {
    check('ends with 0 and the same frame log as the native runner, line for line; a key plays it again', async (t) => {
      const begun = Date.now();
      const page = await browser.open(`${server.url}?keys=p&clock=virtual`);
      await waitForState(page, 'ended', 60_000);
      const figures = await stats(page);
      t.diagnostic(`${engine}: whole virtual run ${(figures.endedAtMs - figures.runStartedAtMs).toFixed(0)} ms ` +
                   `from the menu, ${Date.now() - begun} ms with the page's load`);
      assert.equal(await korvessa(page, 'exitCode'), 0);
      const lines = (await korvessa(page, 'frameLog', [])).split('\n');
      const expected = readFileSync(join(reference, 'frames-p.log'), 'utf8').split('\n');
      assert.ok(expected.length > 5000, 'the native frame log holds the whole run');
      for (let i = 0; i < Math.max(lines.length, expected.length); ++i) {
        if (lines[i] !== expected[i]) assert.fail(`frame log line ${i + 1}: page "${lines[i]}", native "${expected[i]}"`);
      }

      // The credits stay, in text mode, until a key.
      const credits = await picture(page);
      assert.equal(`${credits.width}x${credits.height}`, '720x400');
      await sleep(300);
      assert.equal(await state(page), 'ended');
      assert.equal(differingPixels(await picture(page), credits), 0);
      // The key starts the program again at its menu; it is not typed into the menu.
      await page.press('x');
      await waitForState(page, 'menu');
      assert.equal((await stats(page)).runs, 2);
      assert.equal(differingPixels(await picture(page), menuReference()), 0);
      assert.deepEqual(await problems(page, server), []);
      await page.close();
    });
  });

  describe('real time', () => {
    check('keeps 70.086 frames a second of its own clock and the native run\'s pace, with the Sound Blaster playing, not silent', async (t) => {
      const startCpu = treeCpuSeconds(browser.pid);
      const page = await browser.open(`${server.url}?keys=h`);
      await started(page);
      // Sound waits for a gesture, as browsers have it by default: the link's key is none.
      await sleep(500);
      const blocked = (await stats(page)).audioState;
      assert.equal(blocked, 'suspended', 'the sound is blocked until a gesture');
      await gesture(page);
      await waitForState(page, 'running');
      // The music starts after the noise opener, some 6 s in.
      await waitFor(page, () => window.korvessa.stats().audioPlaying, null, {
        timeout: 20_000, every: 50, describe: async () => `the music: ${JSON.stringify(await stats(page))}`,
      });
      const first = await stats(page);
      // What the sound server plays: the page's music reaches the output, not only its counters.
      const heard = await sound.record(2_000);
      const heardLoudest = heard.reduce((loudest, sample) => Math.max(loudest, Math.abs(sample)), 0) / 32768;
      await sleep(6_000);
      const last = await stats(page);
      const seconds = (last.atMs - first.atMs) / 1000;
      const rate = (last.frames - first.frames) / seconds;
      t.diagnostic(`${engine}: ${rate.toFixed(3)} frames a second; audio ${last.audioOutput} at ${last.audioRate} Hz, ` +
                   `loudest ${last.audioLoudest.toFixed(3)}, ` +
                   `${heard.length / 2} frames heard at the sink, loudest ${heardLoudest.toFixed(3)}`);
      // Within 1 %: a frame or two either side over 8 s, whatever the sampling's own delays.
      assert.ok(Math.abs(rate - kFramesPerSecond) < kFramesPerSecond * 0.01, `${rate} frames a second`);
      assert.equal(last.audioState, 'running');
      assert.ok(last.audioFramesPlayed > first.audioFramesPlayed + last.audioRate * 7, 'the output plays');
      assert.ok(last.audioLoudest > 0.01, `the output's loudest sample is ${last.audioLoudest}`);
      assert.ok(heard.length > 44100 * 2, `${heard.length / 2} frames recorded at the sink in 2 s`);
      assert.ok(heardLoudest > 0.01, `the sink's loudest sample is ${heardLoudest}`);

      // To its end: the scenes take as many frames as on the virtual clock, give or take the time the
      // start-up computes and 1 %; a clock that loses time at its waits falls behind by seconds.
      await waitForState(page, 'ended', 150_000);
      const end = await stats(page);
      const cpu = (treeCpuSeconds(browser.pid) - startCpu) / (end.atMs / 1000);
      const lastLine = (text) => text.trim().split('\n').pop().split(' ');
      const [pageFrame] = lastLine(await korvessa(page, 'frameLog', []));
      const [nativeFrame] = lastLine(readFileSync(join(reference, 'frames-p.log'), 'utf8'));
      t.diagnostic(`${engine}: whole run ${((end.endedAtMs - end.runStartedAtMs) / 1000).toFixed(2)} s, last frame ` +
                   `${pageFrame} (native ${nativeFrame}); ${end.frames} frames, ${end.framesLate} late ` +
                   `(worst ${end.worstFrameMs.toFixed(1)} ms); ${end.underruns} underruns; browser CPU ` +
                   `${(cpu * 100).toFixed(1)} % of one core`);
      assert.equal(await korvessa(page, 'exitCode'), 0);
      assert.ok(Math.abs(pageFrame - nativeFrame) < nativeFrame * 0.01, `last frame ${pageFrame}, native ${nativeFrame}`);
      // A few late frames and underruns are allowed on a busy machine, as for the window.
      assert.ok(end.framesLate <= Math.max(3, end.frames / 100), `${end.framesLate} late frames`);
      assert.ok(end.underruns <= 5, `${end.underruns} underruns`);
      assert.deepEqual(await problems(page, server), []);
      await page.close();
    });

    check('Escape ends the run with 2 and the abort screen, as the native runner does', async () => {
      const page = await browser.open(`${server.url}?keys=p`);
      await waitForState(page, 'running');
      await sleep(1_000);
      await page.press('Escape');
      await waitForState(page, 'ended', 20_000);
      assert.equal(await korvessa(page, 'exitCode'), 2);
      // The console's text, whenever Escape came: the menu, the wait message, the abort, the credits.
      const expected = readFileSync(join(reference, 'console-escape.txt'), 'latin1');
      const text = (await korvessa(page, 'consoleText', [])).replaceAll('\f', '');
      assert.equal(text, expected);
      assert.deepEqual(await problems(page, server), []);
      await page.close();
    });

    check('with no sound output at all the run goes on silently, in time, with no error', async (t) => {
      const silent = noSoundEnvironment();
      const alone = await launch(engine, { env: silent.env });
      try {
        const page = await alone.open(`${server.url}?keys=h`);
        await started(page);
        await gesture(page);
        await waitForState(page, 'running');
        // Time for the engine to give up on its output after the gesture, and for the page to say so.
        await sleep(1_500);
        const first = await stats(page);
        // The page's line under the picture says there is no sound output exactly when the
        // AudioContext did not start: in Firefox with no audio server it stays suspended;
        // Chromium and WebKit play to an output of their own that goes nowhere.
        const noSound = (await korvessa(page, 'notices')).filter((line) => /^No sound output/.test(line));
        if (engine === 'firefox') assert.notEqual(first.audioState, 'running');
        assert.equal(noSound.length, first.audioState === 'running' ? 0 : 1,
                     `${first.audioState}: ${JSON.stringify(await korvessa(page, 'notices'))}`);
        assert.equal(first.noSoundOutput, first.audioState !== 'running');
        await sleep(3_000);
        const last = await stats(page);
        const rate = (last.frames - first.frames) / ((last.atMs - first.atMs) / 1000);
        t.diagnostic(`${engine}: with no sound output the AudioContext is ${last.audioState}; ` +
                     `${rate.toFixed(2)} frames a second`);
        assert.ok(Math.abs(rate - kFramesPerSecond) < kFramesPerSecond * 0.02, `${rate} frames a second`);
        assert.equal(await state(page), 'running');
        // The page still answers its keys.
        await page.press('Escape');
        await waitForState(page, 'ended', 20_000);
        assert.equal(await korvessa(page, 'exitCode'), 2);
        assert.deepEqual(await problems(page, server), []);
        await page.close();
      } finally {
        await alone.close();
        silent.remove();
      }
    });
  });
}
