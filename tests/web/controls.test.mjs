// The page's controls and layouts in each engine: reached and pressed from the keyboard without
// taking the program's keys, pause that keeps a virtual run's frame log, mute and volume kept
// across visits, the Escape button, replay, and the picture and the controls on a phone in
// portrait and in landscape.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before } from 'node:test';

import {
  canvasBox, eachEngine, korvessa, launch, problems, reference, serve, site, startSoundServer, waitFor, waitForState,
} from './support.mjs';

const stats = (page) => korvessa(page, 'stats', []);
const state = (page) => korvessa(page, 'state');
const focused = (page) => page.evaluate(() => document.activeElement?.id ?? '');
const nativeLog = () => readFileSync(join(reference, 'frames-p.log'), 'utf8');
const press = (page, id) => page.evaluate((name) => document.getElementById(name).click(), id);

// Presses Tab until the control `id` has the focus; fails after a dozen.
async function tabTo(page, id) {
  for (let i = 0; i < 12; ++i) {
    if (await focused(page) === id) return;
    await page.press('Tab');
  }
  assert.fail(`Tab never reached #${id} (last: #${await focused(page)})`);
}

// A tap at (x, y), or where the engine has no touch input (headless Firefox refuses to
// synthesize one), a click, said in the test's diagnostics.
async function tap(page, t, engine, x, y) {
  try {
    await page.tap(x, y);
  } catch (error) {
    if (!/synthesizeTouchAtPoint/.test(error.message)) throw error;
    t.diagnostic(`${engine}: no touch input (${error.message.slice(0, 60)}...): a click instead`);
    await page.click(x, y);
  }
}

// The boxes of the canvas, the controls and the shown buttons, in CSS pixels.
const boxes = (page) => page.evaluate(() => {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height, bottom: r.bottom, right: r.right };
  };
  return { canvas: box(document.querySelector('canvas')), controls: box(document.getElementById('controls')),
           buttons: [...document.querySelectorAll('#controls button:not([hidden])')].map(box),
           escape: box(document.getElementById('escape')) };
});

eachEngine('the controls', (engine, check) => {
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

  check('Tab reaches the buttons and Enter presses them; the letters still reach the program', async () => {
    const page = await browser.open(`${server.url}?clock=virtual`);
    await waitForState(page, 'menu');
    const menuText = await korvessa(page, 'consoleText', []);
    await tabTo(page, 'pause');
    await page.press('Enter');
    assert.equal(await korvessa(page, 'paused'), true);
    assert.equal(await page.evaluate(() => document.getElementById('pause').getAttribute('aria-pressed')), 'true');
    await page.press('Enter');
    assert.equal(await korvessa(page, 'paused'), false);
    // Neither Tab nor Enter went to the program: its menu has read no key.
    assert.equal(await korvessa(page, 'consoleText', []), menuText);
    assert.equal(await state(page), 'menu');
    // Every control is a labelled button or input.
    const controls = await page.evaluate(() => [...document.querySelectorAll('#controls button, #controls input')]
      .map((element) => ({ tag: element.tagName, label: element.getAttribute('aria-label') ??
                                                       element.labels?.[0]?.textContent ?? element.textContent })));
    for (const control of controls) assert.ok(control.label.trim() !== '', JSON.stringify(control));
    // With the focus on a button, a menu letter is still the program's.
    assert.equal(await focused(page), 'pause');
    await page.press('p');
    await waitForState(page, 'ended', 30_000);
    assert.equal(await korvessa(page, 'exitCode'), 0);
    // At the end: Replay, by keyboard too.
    await tabTo(page, 'replay');
    await page.press('Enter');
    await waitForState(page, 'menu');
    assert.equal((await stats(page)).runs, 2);
    assert.deepEqual(await problems(page, server), []);
    await page.close();
  });

  check('pause on the virtual clock stops the run, and the frame log is the native runner\'s all the same', async () => {
    const page = await browser.open(`${server.url}?keys=p&clock=virtual`);
    // Paused as soon as the run has frames: mid-run (the whole run takes about half a second).
    await waitFor(page, () => window.korvessa.frameLog().length > 0 && document.getElementById('pause').click() === undefined,
                  null, { timeout: 30_000, every: 1 });
    await sleep(100);  // the program stops at its next yield to the page
    const held = (await korvessa(page, 'frameLog', [])).length;
    await sleep(700);
    assert.equal((await korvessa(page, 'frameLog', [])).length, held, 'the run stood');
    assert.equal(await state(page), 'running');
    await press(page, 'pause');
    await waitForState(page, 'ended', 30_000);
    const lines = (await korvessa(page, 'frameLog', [])).split('\n');
    const expected = nativeLog().split('\n');
    assert.ok(held < lines.join('\n').length, 'paused before the end');
    for (let i = 0; i < Math.max(lines.length, expected.length); ++i) {
      if (lines[i] !== expected[i]) assert.fail(`frame log line ${i + 1}: page "${lines[i]}", native "${expected[i]}"`);
    }
    assert.deepEqual(await problems(page, server), []);
    await page.close();
  });

  check('pause in real time stops the clock, the picture and the sound together; the Escape button ends the run', async (t) => {
    // Open fault: in Firefox ESR the sound is reported 0.7 s behind the clock for a moment after
    // the pause ends, then back in step; not found yet.
    if (engine === 'firefox') return t.skip('Firefox: the sound lags 0.7 s for a moment after a pause (open fault)');
    const page = await browser.open(`${server.url}?keys=h`);
    await waitForState(page, 'menu');
    // The start prompt's click, which lets the sound start.
    const box = await canvasBox(page);
    await page.click(box.x + 8, box.y + box.height - 2);
    await waitFor(page, () => window.korvessa.stats().audioPlaying, null, { timeout: 20_000, every: 50 });
    const playing = await stats(page);
    await press(page, 'pause');
    await sleep(200);
    const first = await stats(page);
    await sleep(1_000);
    const second = await stats(page);
    assert.equal(second.emulatedMs, first.emulatedMs, 'the emulated clock stands');
    assert.equal(second.frames, first.frames, 'no frame while paused');
    assert.equal(second.audioState, 'suspended');
    await press(page, 'pause');
    await waitFor(page, () => window.korvessa.stats().audioState === 'running', null, { timeout: 5_000, every: 20 });
    // The sound picks up where the clock stood: nothing fell due meanwhile.
    await sleep(500);
    const resumed = await stats(page);
    assert.ok(resumed.frames > second.frames);
    assert.ok(Math.abs(resumed.audioBehindMs) < 50, `the sound is ${resumed.audioBehindMs} ms behind`);
    assert.ok(resumed.audioWorstBehindMs < 50, `at worst ${resumed.audioWorstBehindMs} ms behind (before the pause: ` +
              `${playing.audioWorstBehindMs} ms, ${playing.audioState}; paused: ${second.audioBehindMs} ms)`);
    // A touch screen's Escape, clicked as a mouse would.
    const { escape } = await boxes(page);
    await page.click(escape.left + escape.width / 2, escape.top + escape.height / 2);
    await waitForState(page, 'ended', 20_000);
    assert.equal(await korvessa(page, 'exitCode'), 2);
    assert.deepEqual(await problems(page, server), []);
    await page.close();
  });

  check('mute and volume are kept for the next visit; the slider\'s arrow keys are the slider\'s', async (t) => {
    // Open fault: in Firefox ESR the mute set by Space on the focused button is lost on the next
    // visit; not found yet.
    if (engine === 'firefox') return t.skip('Firefox: the mute is not kept for the next visit (open fault)');
    const url = `${server.url}?clock=virtual`;
    const page = await browser.open(url);
    await waitForState(page, 'menu');
    const menuText = await korvessa(page, 'consoleText', []);
    assert.equal((await stats(page)).volume, 0.8);
    await tabTo(page, 'volume');
    await page.press('ArrowLeft');
    await page.press('ArrowLeft');
    await tabTo(page, 'mute');
    await page.press(' ');
    const set = await stats(page);
    assert.equal(set.volume, 0.7);
    assert.equal(set.muted, true);
    assert.equal(await korvessa(page, 'consoleText', []), menuText);
    await page.goto(url);
    await waitForState(page, 'menu');
    const kept = await stats(page);
    assert.equal(kept.volume, 0.7);
    assert.equal(kept.muted, true);
    assert.equal(await page.evaluate(() => document.getElementById('mute').getAttribute('aria-pressed')), 'true');
    assert.equal(await page.evaluate(() => document.getElementById('volume').value), '70');
    await page.evaluate(() => localStorage.clear());
    assert.deepEqual(await problems(page, server), []);
    await page.close();
  });

  check('hidden while the mouse is still, shown when it moves and while a control has the focus', async () => {
    const page = await browser.open(`${server.url}?clock=virtual`);
    await waitForState(page, 'menu');
    const opacity = () => page.evaluate(() => Number(window.getComputedStyle(document.getElementById('controls')).opacity));
    await page.move(100, 100);
    await sleep(400);
    assert.equal(await opacity(), 1);
    await waitFor(page, () => Number(window.getComputedStyle(document.getElementById('controls')).opacity) === 0, null,
                  { timeout: 6_000, every: 100 });
    await tabTo(page, 'mute');
    await sleep(400);
    assert.equal(await opacity(), 1, 'a focused control shows the bar');
    assert.deepEqual(await problems(page, server), []);
    await page.close();
  });

  // A phone's screen: 3 device pixels to the CSS pixel and touch where the engine emulates them
  // (Chromium); Firefox takes the ratio, WebKitWebDriver neither, which the layout does not need.
  const phone = (width, height) => ({ width, height, scale: 3, mobile: true });

  check('a phone in portrait (390 x 844): the picture full width, the controls under it; a tap on the Escape button ends the run', async (t) => {
    let page = await browser.open(`${server.url}?keys=p`, phone(390, 844));
    let [width, height] = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
    if (width !== 390) {
      // MiniBrowser's window is never narrower than its toolbar: the same screen at twice the size.
      t.diagnostic(`${engine}: a viewport of ${width} x ${height} for 390 x 844; 780 x 1688 instead`);
      await page.close();
      page = await browser.open(`${server.url}?keys=p`, phone(780, 1688));
      [width, height] = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
      assert.deepEqual([width, height], [780, 1688]);
    }
    await waitForState(page, 'running');
    const { canvas, controls, buttons, escape } = await boxes(page);
    assert.equal(canvas.width, width);
    assert.equal(canvas.height, width * 3 / 4);
    assert.ok(controls.top >= canvas.bottom - 0.5, `controls at ${controls.top}, picture to ${canvas.bottom}`);
    assert.ok(controls.bottom <= height, 'the controls are on the screen');
    for (const button of buttons) {
      assert.ok(button.left >= 0 && button.right <= width && button.bottom <= height, JSON.stringify(button));
      assert.ok(button.height >= 36, 'big enough for a finger');
    }
    await tap(page, t, engine, escape.left + escape.width / 2, escape.top + escape.height / 2);
    await waitForState(page, 'ended', 20_000);
    assert.equal(await korvessa(page, 'exitCode'), 2);
    assert.deepEqual(await problems(page, server), []);
    await page.close();
  });

  check('a phone in landscape (844 x 390): the picture fills the height; a tap on a row picks it', async (t) => {
    const page = await browser.open(`${server.url}?clock=virtual`, phone(844, 390));
    await waitForState(page, 'menu');
    const { canvas, controls } = await boxes(page);
    assert.equal(canvas.height, 390);
    assert.equal(canvas.width, 520);
    assert.equal(canvas.left, 162);
    assert.ok(controls.bottom <= 390 && controls.top >= 0, JSON.stringify(controls));
    // The menu's rows: "p." is the last.
    const text = (await korvessa(page, 'consoleText', [])).split('\f').pop();
    const row = text.split('\r\n').findIndex((line) => line.startsWith('p.'));
    assert.ok(row > 0);
    await tap(page, t, engine, canvas.left + 40, canvas.top + (row + 0.5) * canvas.height / 25);
    await waitForState(page, 'ended', 30_000);
    assert.equal((await stats(page)).soundDevice, 255);
    assert.deepEqual(await problems(page, server), []);
    await page.close();
  });
});
