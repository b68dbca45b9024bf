// The page in headless Chromium against the native programs: what it shows, the frames it computes
// on the virtual clock, its keys and clicks, and its pace and sound in real time.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, open, readPng, reference, serve, site, waitForState } from './support.mjs';

// The display's rate: 25,175,000 dots a second, 359,200 a frame.
const kFramesPerSecond = 25_175_000 / 359_200;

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

// The picture the page shows, before scaling, as { width, height, rgba: Buffer }.
async function picture(page) {
  const shown = await page.evaluate(() => window.korvessa.picture());
  return { width: shown.width, height: shown.height, rgba: Buffer.from(shown.rgba, 'base64') };
}

// How many pixels of two RGBA pictures of one size differ.
function differingPixels(a, b) {
  assert.equal(`${a.width}x${a.height}`, `${b.width}x${b.height}`);
  let count = 0;
  for (let i = 0; i < a.rgba.length; i += 4) {
    if (a.rgba.compare(b.rgba, i, i + 4, i, i + 4) !== 0) ++count;
  }
  return count;
}

const stats = (page) => page.evaluate(() => window.korvessa.stats());
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The menu's first picture as the native capture wrote it (--text-frames, first file).
const menuReference = () => readPng(join(reference, 'text-p', readdirSync(join(reference, 'text-p')).sort()[0]));

describe('the menu', () => {
  test('loads with no console error and shows the menu pixel for pixel as the native rendering', async (t) => {
    const { page, problems } = await open(browser, `${server.url}?clock=virtual`);
    await waitForState(page, 'menu');
    const figures = await stats(page);
    t.diagnostic(`load to menu: ${figures.menuAtMs.toFixed(0)} ms`);
    // The program waits for its key on the virtual clock: the picture is that of the key read.
    const shown = await picture(page);
    assert.equal(differingPixels(shown, menuReference()), 0);
    assert.equal(await page.evaluate(() => window.korvessa.state), 'menu');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a click on a menu row picks that row, a click elsewhere nothing', async () => {
    // The device the key h gives, from the same page.
    const typed = await open(browser, `${server.url}?keys=h&clock=virtual`);
    await waitForState(typed.page, 'ended');
    const device = (await stats(typed.page)).soundDevice;
    await typed.page.close();

    const { page, problems } = await open(browser, `${server.url}?clock=virtual`);
    await waitForState(page, 'menu');
    const canvas = await page.$('canvas');
    const box = await canvas.boundingBox();
    // The 4:3 picture is centred; text rows are 1/25 of its height.
    const height = Math.min(box.height, box.width * 3 / 4);
    const top = box.y + (box.height - height) / 2;
    const rowCentre = (row) => top + (row + 0.5) * height / 25;
    const rowOf = async (letter) => {
      // The menu is written from the top of a cleared screen, a row a line.
      const text = (await page.evaluate(() => window.korvessa.consoleText())).split('\f').pop();
      return text.split('\r\n').findIndex((line) => line.startsWith(`${letter}.`));
    };
    const blank = (await rowOf('p')) + 1;  // the empty line after the last row
    await page.mouse.click(box.x + box.width / 2, rowCentre(blank));
    await sleep(200);
    assert.equal(await page.evaluate(() => window.korvessa.state), 'menu');
    await page.mouse.click(box.x + 40, rowCentre(await rowOf('h')));
    await waitForState(page, 'ended');
    assert.equal((await stats(page)).soundDevice, device);
    assert.notEqual(device, 255);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a double-click goes fullscreen and F11 back, and neither reaches the program', async () => {
    const { page, problems } = await open(browser, `${server.url}?clock=virtual`);
    await waitForState(page, 'menu');
    const box = await (await page.$('canvas')).boundingBox();
    const fullscreen = () => page.evaluate(() => document.fullscreenElement !== null);
    // Row 24, below the menu: a click there is no pick. At its left end, clear of the page's
    // controls, which stand over the middle of the picture's foot.
    await page.mouse.click(box.x + 8, box.y + box.height - 2, { count: 2 });
    await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5_000 });
    await page.keyboard.press('F11');
    await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5_000 });
    assert.equal(await fullscreen(), false);
    assert.equal(await page.evaluate(() => window.korvessa.state), 'menu');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('a whole run on the virtual clock', () => {
  test('ends with 0 and the same frame log as the native runner, line for line; a key plays it again', async (t) => {
    const started = Date.now();
    const { page, problems } = await open(browser, `${server.url}?keys=p&clock=virtual`);
    await waitForState(page, 'ended', 60_000);
    const figures = await stats(page);
    t.diagnostic(`whole virtual run: ${(figures.endedAtMs - figures.runStartedAtMs).toFixed(0)} ms ` +
                 `from the menu, ${Date.now() - started} ms with the page's load`);
    assert.equal(await page.evaluate(() => window.korvessa.exitCode), 0);
    const lines = (await page.evaluate(() => window.korvessa.frameLog())).split('\n');
    const expected = readFileSync(join(reference, 'frames-p.log'), 'utf8').split('\n');
    assert.ok(expected.length > 5000, 'the native frame log holds the whole run');
    for (let i = 0; i < Math.max(lines.length, expected.length); ++i) {
      if (lines[i] !== expected[i]) assert.fail(`frame log line ${i + 1}: page "${lines[i]}", native "${expected[i]}"`);
    }

    // The credits stay, in text mode, until a key.
    const credits = await picture(page);
    assert.equal(`${credits.width}x${credits.height}`, '720x400');
    await sleep(300);
    assert.equal(await page.evaluate(() => window.korvessa.state), 'ended');
    assert.equal(differingPixels(await picture(page), credits), 0);
    // The key starts the program again at its menu; it is not typed into the menu.
    await page.keyboard.press('x');
    await waitForState(page, 'menu');
    assert.equal((await stats(page)).runs, 2);
    assert.equal(differingPixels(await picture(page), menuReference()), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('real time', () => {
  // CPU time (user and system, in clock ticks) of the browser's processes, from /proc.
  const browserTicks = () => {
    const root = browser.process().pid;
    const children = new Map();
    const ticks = new Map();
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const parent = Number(fields[1]);
        if (!children.has(parent)) children.set(parent, []);
        children.get(parent).push(Number(entry));
        ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
      } catch {
        // a process that ended meanwhile
      }
    }
    let total = 0;
    const visit = (pid) => {
      total += ticks.get(pid) ?? 0;
      for (const child of children.get(pid) ?? []) visit(child);
    };
    visit(root);
    return total;
  };
  const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

  test('keeps 70.086 frames a second of its own clock and the native run\'s pace, with the Sound Blaster playing, not silent', async (t) => {
    const startTicks = browserTicks();
    const { page, problems } = await open(browser, `${server.url}?keys=h`);
    await waitForState(page, 'running');
    // The music starts after the noise opener, some 6 s in.
    await page.waitForFunction(() => window.korvessa.stats().audioPlaying, { timeout: 20_000, polling: 50 })
      .catch(async (error) => assert.fail(`${error.message}: ${JSON.stringify(await stats(page))}`));
    const first = await stats(page);
    await sleep(8_000);
    const last = await stats(page);
    const seconds = (last.atMs - first.atMs) / 1000;
    const rate = (last.frames - first.frames) / seconds;
    t.diagnostic(`${rate.toFixed(3)} frames a second; audio ${last.audioOutput} at ${last.audioRate} Hz, ` +
                 `loudest ${last.audioLoudest.toFixed(3)}`);
    // Within 1 %: a frame or two either side over 8 s, whatever the sampling's own delays.
    assert.ok(Math.abs(rate - kFramesPerSecond) < kFramesPerSecond * 0.01, `${rate} frames a second`);
    assert.equal(last.audioState, 'running');
    assert.ok(last.audioFramesPlayed > first.audioFramesPlayed + last.audioRate * 7, 'the output plays');
    assert.ok(last.audioLoudest > 0.01, `the output's loudest sample is ${last.audioLoudest}`);

    // To its end: the scenes take as many frames as on the virtual clock, give or take the time the
    // start-up computes and 1 %; a clock that loses time at its waits falls behind by seconds.
    await waitForState(page, 'ended', 150_000);
    const end = await stats(page);
    const cpu = (browserTicks() - startTicks) / ticksPerSecond / ((end.atMs) / 1000);
    const lastLine = (text) => text.trim().split('\n').pop().split(' ');
    const [pageFrame] = lastLine(await page.evaluate(() => window.korvessa.frameLog()));
    const [nativeFrame] = lastLine(readFileSync(join(reference, 'frames-p.log'), 'utf8'));
    t.diagnostic(`whole run ${((end.endedAtMs - end.runStartedAtMs) / 1000).toFixed(2)} s, last frame ` +
                 `${pageFrame} (native ${nativeFrame}); ${end.frames} frames, ${end.framesLate} late ` +
                 `(worst ${end.worstFrameMs.toFixed(1)} ms); ${end.underruns} underruns; browser CPU ` +
                 `${(cpu * 100).toFixed(1)} % of one core`);
    assert.equal(await page.evaluate(() => window.korvessa.exitCode), 0);
    assert.ok(Math.abs(pageFrame - nativeFrame) < nativeFrame * 0.01, `last frame ${pageFrame}, native ${nativeFrame}`);
    // A few late frames and underruns are allowed on a busy machine, as for the window.
    assert.ok(end.framesLate <= Math.max(3, end.frames / 100), `${end.framesLate} late frames`);
    assert.ok(end.underruns <= 5, `${end.underruns} underruns`);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Escape ends the run with 2 and the abort screen, as the native runner does', async () => {
    const { page, problems } = await open(browser, `${server.url}?keys=p`);
    await waitForState(page, 'running');
    await sleep(1_000);
    await page.keyboard.press('Escape');
    await waitForState(page, 'ended', 20_000);
    assert.equal(await page.evaluate(() => window.korvessa.exitCode), 2);
    // The console's text, whenever Escape came: the menu, the wait message, the abort, the credits.
    const expected = readFileSync(join(reference, 'console-escape.txt'), 'latin1');
    const text = (await page.evaluate(() => window.korvessa.consoleText())).replaceAll('\f', '');
    assert.equal(text, expected);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
