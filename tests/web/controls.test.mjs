// The page's controls and layouts in headless Chromium: reached and pressed from the keyboard
// without taking the program's keys, pause that keeps a virtual run's frame log, mute and volume
// kept across visits, the Escape button, replay, and the picture and the controls on a phone in
// portrait and in landscape.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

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
const state = (page) => page.evaluate(() => window.korvessa.state);
const focused = (page) => page.evaluate(() => document.activeElement?.id ?? '');
const nativeLog = () => readFileSync(join(reference, 'frames-p.log'), 'utf8');

// Presses Tab until the control `id` has the focus; fails after a dozen.
async function tabTo(page, id) {
  for (let i = 0; i < 12; ++i) {
    if (await focused(page) === id) return;
    await page.keyboard.press('Tab');
  }
  assert.fail(`Tab never reached #${id} (last: #${await focused(page)})`);
}

describe('the controls', () => {
  test('Tab reaches the buttons and Enter presses them; the letters still reach the program', async () => {
    const { page, problems } = await open(browser, `${server.url}?clock=virtual`);
    await waitForState(page, 'menu');
    const menuText = await page.evaluate(() => window.korvessa.consoleText());
    await tabTo(page, 'pause');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.korvessa.paused), true);
    assert.equal(await page.evaluate(() => document.getElementById('pause').getAttribute('aria-pressed')), 'true');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.korvessa.paused), false);
    // Neither Tab nor Enter went to the program: its menu has read no key.
    assert.equal(await page.evaluate(() => window.korvessa.consoleText()), menuText);
    assert.equal(await state(page), 'menu');
    // Every control is a labelled button or input.
    const controls = await page.evaluate(() => [...document.querySelectorAll('#controls button, #controls input')]
      .map((element) => ({ tag: element.tagName, label: element.getAttribute('aria-label') ??
                                                       element.labels?.[0]?.textContent ?? element.textContent })));
    for (const control of controls) assert.ok(control.label.trim() !== '', JSON.stringify(control));
    // With the focus on a button, a menu letter is still the program's.
    assert.equal(await focused(page), 'pause');
    await page.keyboard.press('p');
    await waitForState(page, 'ended', 30_000);
    assert.equal(await page.evaluate(() => window.korvessa.exitCode), 0);
    // At the end: Replay, by keyboard too.
    await tabTo(page, 'replay');
    await page.keyboard.press('Enter');
    await waitForState(page, 'menu');
    assert.equal((await stats(page)).runs, 2);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('pause on the virtual clock stops the run, and the frame log is the native runner\'s all the same', async () => {
    const { page, problems } = await open(browser, `${server.url}?keys=p&clock=virtual`);
    // Paused as soon as the run has frames: mid-run.
    await page.waitForFunction(() => window.korvessa.frameLog().length > 0, { polling: 1, timeout: 30_000 });
    await page.evaluate(() => document.getElementById('pause').click());
    await sleep(100);  // the program stops at its next yield to the page
    const held = await page.evaluate(() => window.korvessa.frameLog().length);
    await sleep(700);
    assert.equal(await page.evaluate(() => window.korvessa.frameLog().length), held, 'the run stood');
    assert.equal(await state(page), 'running');
    await page.evaluate(() => document.getElementById('pause').click());
    await waitForState(page, 'ended', 30_000);
    const lines = (await page.evaluate(() => window.korvessa.frameLog())).split('\n');
    const expected = nativeLog().split('\n');
    assert.ok(held < lines.join('\n').length, 'paused before the end');
    for (let i = 0; i < Math.max(lines.length, expected.length); ++i) {
      if (lines[i] !== expected[i]) assert.fail(`frame log line ${i + 1}: page "${lines[i]}", native "${expected[i]}"`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('pause in real time stops the clock, the picture and the sound together; the Escape button ends the run', async () => {
    const { page, problems } = await open(browser, `${server.url}?keys=h`);
    await page.waitForFunction(() => window.korvessa.stats().audioPlaying, { timeout: 20_000, polling: 50 });
    await page.evaluate(() => document.getElementById('pause').click());
    await sleep(200);
    const first = await stats(page);
    await sleep(1_000);
    const second = await stats(page);
    assert.equal(second.emulatedMs, first.emulatedMs, 'the emulated clock stands');
    assert.equal(second.frames, first.frames, 'no frame while paused');
    assert.equal(second.audioState, 'suspended');
    await page.evaluate(() => document.getElementById('pause').click());
    await page.waitForFunction(() => window.korvessa.stats().frames > 0 && window.korvessa.stats().audioState === 'running',
                               { timeout: 5_000, polling: 20 });
    // The sound picks up where the clock stood: nothing fell due meanwhile.
    await sleep(500);
    const resumed = await stats(page);
    assert.ok(resumed.frames > second.frames);
    assert.ok(Math.abs(resumed.audioBehindMs) < 50, `the sound is ${resumed.audioBehindMs} ms behind`);
    assert.ok(resumed.audioWorstBehindMs < 50, `at worst ${resumed.audioWorstBehindMs} ms behind`);
    // A touch screen's Escape.
    await page.evaluate(() => document.getElementById('escape').click());
    await waitForState(page, 'ended', 20_000);
    assert.equal(await page.evaluate(() => window.korvessa.exitCode), 2);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('mute and volume are kept for the next visit; the slider\'s arrow keys are the slider\'s', async () => {
    const { page, problems } = await open(browser, `${server.url}?clock=virtual`);
    await waitForState(page, 'menu');
    const menuText = await page.evaluate(() => window.korvessa.consoleText());
    assert.equal((await stats(page)).volume, 0.8);
    await tabTo(page, 'volume');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await tabTo(page, 'mute');
    await page.keyboard.press(' ');
    const set = await stats(page);
    assert.equal(set.volume, 0.7);
    assert.equal(set.muted, true);
    assert.equal(await page.evaluate(() => window.korvessa.consoleText()), menuText);
    await page.reload();
    await waitForState(page, 'menu');
    const kept = await stats(page);
    assert.equal(kept.volume, 0.7);
    assert.equal(kept.muted, true);
    assert.equal(await page.evaluate(() => document.getElementById('mute').getAttribute('aria-pressed')), 'true');
    assert.equal(await page.evaluate(() => document.getElementById('volume').value), '70');
    await page.evaluate(() => localStorage.clear());
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('hidden while the mouse is still, shown when it moves and while a control has the focus', async () => {
    const { page, problems } = await open(browser, `${server.url}?clock=virtual`);
    await waitForState(page, 'menu');
    const opacity = () => page.evaluate(() => Number(window.getComputedStyle(document.getElementById('controls')).opacity));
    await page.mouse.move(100, 100);
    await sleep(400);
    assert.equal(await opacity(), 1);
    await page.waitForFunction(() => Number(window.getComputedStyle(document.getElementById('controls')).opacity) === 0,
                               { timeout: 6_000, polling: 100 });
    await tabTo(page, 'mute');
    await sleep(400);
    assert.equal(await opacity(), 1, 'a focused control shows the bar');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('phones', () => {
  // The boxes of the canvas and the controls, in CSS pixels.
  const boxes = (page) => page.evaluate(() => {
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height, bottom: r.bottom, right: r.right };
    };
    return { canvas: box(document.querySelector('canvas')), controls: box(document.getElementById('controls')),
             buttons: [...document.querySelectorAll('#controls button:not([hidden])')].map(box) };
  });

  test('portrait (390 x 844): the picture full width, the controls under it; a tap on the Escape button ends the run', async () => {
    const page = await browser.newPage();
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const { problems } = await open(browser, `${server.url}?keys=p`, page);
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    await waitForState(page, 'running');
    const { canvas, controls, buttons } = await boxes(page);
    assert.equal(canvas.width, 390);
    assert.equal(canvas.height, 292.5);
    assert.ok(controls.top >= canvas.bottom - 0.5, `controls at ${controls.top}, picture to ${canvas.bottom}`);
    assert.ok(controls.bottom <= 844, 'the controls are on the screen');
    for (const button of buttons) {
      assert.ok(button.left >= 0 && button.right <= 390 && button.bottom <= 844, JSON.stringify(button));
      assert.ok(button.height >= 36, 'big enough for a finger');
    }
    const escape = await page.$('#escape');
    await escape.tap();
    await waitForState(page, 'ended', 20_000);
    assert.equal(await page.evaluate(() => window.korvessa.exitCode), 2);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('landscape (844 x 390): the picture fills the height; a tap on a row picks it', async () => {
    const page = await browser.newPage();
    await page.setViewport({ width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const { problems } = await open(browser, `${server.url}?clock=virtual`, page);
    await page.setViewport({ width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    await waitForState(page, 'menu');
    const { canvas, controls } = await boxes(page);
    assert.equal(canvas.height, 390);
    assert.equal(canvas.width, 520);
    assert.equal(canvas.left, 162);
    assert.ok(controls.bottom <= 390 && controls.top >= 0, JSON.stringify(controls));
    // The menu's rows: "p." is the last.
    const text = (await page.evaluate(() => window.korvessa.consoleText())).split('\f').pop();
    const row = text.split('\r\n').findIndex((line) => line.startsWith('p.'));
    assert.ok(row > 0);
    await page.touchscreen.tap(canvas.left + 40, canvas.top + (row + 0.5) * canvas.height / 25);
    await waitForState(page, 'ended', 30_000);
    assert.equal((await stats(page)).soundDevice, 255);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
