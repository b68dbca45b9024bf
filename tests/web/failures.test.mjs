// The page when things fail, in headless Chromium: a data file that cannot be fetched counts as
// missing (the run goes on as the native runner's does without it, and the page says which file),
// its own code failing to load is said and gives state "failed", the state is "menu" until a row
// is chosen, keys= with a NUL is said, and a huge window costs no more canvas than a 4K screen.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { serveWithFaults } from './faulty-server.mjs';
import { launch, open, reference, site, waitForState } from './support.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const frameLog = (page) => page.evaluate(() => window.korvessa.frameLog());
const notices = (page) => page.evaluate(() => window.korvessa.notices);

// The first line where two frame logs differ, or null.
function firstDifference(page, native) {
  const a = page.split('\n');
  const b = native.split('\n');
  for (let i = 0; i < Math.max(a.length, b.length); ++i) {
    if (a[i] !== b[i]) return `line ${i + 1}: page "${a[i]}", native "${b[i]}"`;
  }
  return null;
}

describe('a data file that cannot be fetched counts as missing', () => {
  const withoutLog = () => readFileSync(join(reference, 'frames-p-without-003.log'), 'utf8');
  const withoutCode = () => Number(readFileSync(join(reference, 'exit-p-without-003.txt'), 'utf8'));
  const cases = [
    { fault: 'drop', why: 'the download failed' },
    { fault: 'cut', why: 'the download failed' },
    { fault: 'encoding', why: 'the download failed' },
    { fault: '404', why: 'HTTP 404' },
    // Sends nothing: given up after 10 s.
    { fault: 'stall', why: 'no answer within 10 s' },
  ];
  for (const { fault, why } of cases) {
    test(`korvessa.003 (${fault}): the run goes on without it as the native runner's, and the page says so`, async () => {
      const server = await serveWithFaults(site, { 'korvessa.003': fault });
      try {
        const { page } = await open(browser, `${server.url}?keys=p&clock=virtual`);
        await waitForState(page, 'ended', 40_000);
        assert.equal(await page.evaluate(() => window.korvessa.exitCode), withoutCode());
        assert.equal(firstDifference(await frameLog(page), withoutLog()), null);
        const lines = await notices(page);
        assert.equal(lines.length, 1, JSON.stringify(lines));
        assert.match(lines[0], new RegExp(`korvessa\\.003 \\(${why}\\)`));
        // The line is on the page, in sight.
        const shown = await page.evaluate(() => {
          const box = document.getElementById('notices').getBoundingClientRect();
          return box.height > 0 && box.bottom <= window.innerHeight && box.top >= 0;
        });
        assert.ok(shown, 'the line under the picture is in sight');
        await page.close();
      } finally {
        await server.close();
      }
    });
  }
});

describe('the page\'s own code failing to load', () => {
  const cases = [
    { file: 'korvessa.js', fault: '404' },
    { file: 'korvessa.js', fault: 'drop' },
    { file: 'korvessa.wasm', fault: '404' },
    { file: 'korvessa.wasm', fault: 'empty' },
    { file: 'korvessa.wasm', fault: 'damaged' },
  ];
  for (const { file, fault } of cases) {
    test(`${file} (${fault}): a visible message and state "failed"`, async () => {
      const server = await serveWithFaults(site, { [file]: fault });
      try {
        const { page } = await open(browser, server.url);
        await waitForState(page, 'failed', 15_000);
        const message = await page.evaluate(() => {
          const overlay = document.getElementById('overlay');
          const box = overlay.getBoundingClientRect();
          return { text: overlay.textContent, visible: !overlay.hidden && box.width > 0 && box.height > 0 };
        });
        assert.ok(message.visible, 'the message is shown');
        assert.match(message.text, new RegExp(file.replace('.', '\\.')));
        assert.match(await page.evaluate(() => window.korvessa.failure), /did not load/);
        await page.close();
      } finally {
        await server.close();
      }
    });
  }
});

describe('what the page says of its state and its keys', () => {
  let server;
  before(async () => {
    server = await serveWithFaults(site);
  });
  after(() => server?.close());

  test('state is "menu" until a row is chosen, not at the first key', async () => {
    const { page, problems } = await open(browser, `${server.url}?clock=virtual&keys=z`);
    await waitForState(page, 'menu');
    await sleep(500);
    assert.equal(await page.evaluate(() => window.korvessa.state), 'menu');
    await page.keyboard.press('q');  // a letter no row takes
    await sleep(300);
    assert.equal(await page.evaluate(() => window.korvessa.state), 'menu');
    await page.keyboard.press('p');
    await waitForState(page, 'ended', 30_000);
    assert.equal(await page.evaluate(() => window.korvessa.exitCode), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('keys= with a NUL: typed up to it, and said', async () => {
    const { page, problems } = await open(browser, `${server.url}?clock=virtual&keys=p%00h`);
    await waitForState(page, 'ended', 30_000);
    assert.equal(await page.evaluate(() => window.korvessa.stats().soundDevice), 255);
    const native = readFileSync(join(reference, 'frames-p.log'), 'utf8');
    assert.equal(firstDifference(await frameLog(page), native), null);
    const lines = await notices(page);
    assert.equal(lines.length, 1);
    assert.match(lines[0], /NUL \(%00\).*only the 1 key before it/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a huge window: the canvas holds the picture at whole multiples within 3840 x 2880', async () => {
    const { page, problems } = await open(browser, `${server.url}?clock=virtual`);
    await waitForState(page, 'menu');
    const sizes = [];
    for (const viewport of [{ width: 16384, height: 12288, deviceScaleFactor: 1 },
                            { width: 2000, height: 1500, deviceScaleFactor: 2 },
                            { width: 800, height: 600, deviceScaleFactor: 1 }]) {
      await page.setViewport(viewport);
      // The picture fills its rectangle once the page has seen the resize: the browser scales
      // the canvas's store to it.
      const shown = Math.min(viewport.width, viewport.height * 4 / 3);
      await page.waitForFunction((w) => document.querySelector('canvas').getBoundingClientRect().width === w,
                                 { timeout: 5_000 }, shown);
      const size = await page.evaluate(() => {
        const canvas = document.querySelector('canvas');
        return { width: canvas.width, height: canvas.height };
      });
      sizes.push(size);
      // The text picture is 720 x 400.
      assert.equal(size.width % 720, 0, JSON.stringify(size));
      assert.equal(size.height % 400, 0, JSON.stringify(size));
      assert.ok(size.width <= 3840 && size.height <= 2880, JSON.stringify(size));
    }
    // The largest multiples that fit, and at 800 x 600 the smallest at least as large as shown.
    assert.deepEqual(sizes.map((size) => `${size.width}x${size.height}`),
                     ['3600x2800', '3600x2800', '1440x800']);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
