// The page's sound against its emulated clock in headless Chromium: after a suspended
// AudioContext and after a stalled page the sound heard is back with the picture's emulated time
// within 50 ms, what fell due meanwhile dropped rather than played late, and stats() says how far
// behind it was.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launch, open, serve, site, waitForState } from './support.mjs';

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
    const { problems } = await open(browser, `${server.url}?keys=h`, page);
    await waitForState(page, 'running');
    await page.waitForFunction(() => window.korvessa.stats().audioPlaying, { timeout: 20_000, polling: 50 });
    await backInStep(page, 'at the start of the music');
    assert.ok((await stats(page)).audioWorstBehindMs < 50);

    // The context suspended for 3 s, as a background tab's: the emulated clock goes on.
    const before = await stats(page);
    await page.evaluate(() => window.korvessaTestContexts[0].suspend());
    await sleep(3_000);
    const suspended = await stats(page);
    assert.equal(suspended.audioState, 'suspended');
    assert.ok(suspended.emulatedMs - before.emulatedMs > 2_900, 'the emulated clock stood with the sound');
    await page.evaluate(() => window.korvessaTestContexts[0].resume());
    const afterResume = await backInStep(page, 'after the resume');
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
    const stalled = await stats(page);
    t.diagnostic(`after a 3 s stall: in step ${afterStall} ms after; ${stalled.audioResyncs} resyncs`);
    assert.ok(stalled.audioResyncs >= 2);
    assert.equal(stalled.audioState, 'running');
    assert.ok(stalled.audioLoudest > 0.01, 'the music plays');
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
    await sleep(1_500);
    const figures = await stats(page);
    assert.equal(await page.evaluate(() => window.korvessa.state), 'running');
    assert.ok(figures.frames > 0, 'the intro goes on');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
