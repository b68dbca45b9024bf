// The page when things fail, in each engine: a data file that cannot be fetched counts as missing
// (the run goes on as the native runner's does without it, and the page says which file), its
// own code failing to load is said and gives state "failed", the state is "menu" until a row is
// chosen, keys= with a NUL is said, and a huge window costs no more canvas than a 4K screen.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe } from 'node:test';

import { serveWithFaults } from './faulty-server.mjs';
import { eachEngine, korvessa, launch, problems, reference, site, waitFor, waitForState } from './support.mjs';

const frameLog = (page) => korvessa(page, 'frameLog', []);
const notices = (page) => korvessa(page, 'notices');

// The first line where two frame logs differ, or null.
function firstDifference(page, native) {
  const a = page.split('\n');
  const b = native.split('\n');
  for (let i = 0; i < Math.max(a.length, b.length); ++i) {
    if (a[i] !== b[i]) return `line ${i + 1}: page "${a[i]}", native "${b[i]}"`;
  }
  return null;
}

eachEngine('failures', (engine, check) => {
  let browser;
  before(async () => {
    browser = await launch(engine);
  });
  after(async () => {
    await browser?.close();
  });

  describe('a data file that cannot be fetched counts as missing', () => {
    const withoutLog = () => readFileSync(join(reference, 'frames-p-without-003.log'), 'utf8');
    const withoutCode = () => Number(readFileSync(join(reference, 'exit-p-without-003.txt'), 'utf8'));
    const cases = [
      { fault: 'drop', why: 'the download failed' },
      { fault: 'cut', why: 'the download failed' },
      // A body that does not decode: an error in Chromium and Firefox, an empty body in WebKit.
      { fault: 'encoding', why: '(the download failed|an empty answer)' },
      { fault: 'empty', why: 'an empty answer' },
      { fault: '404', why: 'HTTP 404' },
      // Sends nothing: given up after 10 s.
      { fault: 'stall', why: 'no answer within 10 s' },
    ];
    for (const { fault, why } of cases) {
      check(`korvessa.003 (${fault}): the run goes on without it as the native runner's, and the page says so`, async (t) => {
        const server = await serveWithFaults(site, { 'korvessa.003': fault });
        try {
          const page = await browser.open(`${server.url}?keys=p&clock=virtual`);
          await waitForState(page, 'ended', 40_000);
          if (engine === 'webkit' && fault === 'encoding' && await korvessa(page, 'exitCode') === 0) {
            // WebKit hands over the bytes as sent when they do not decode as the header says, and
            // these are the file itself: it arrived whole, and the run is the native whole run.
            const native = readFileSync(join(reference, 'frames-p.log'), 'utf8');
            assert.equal(firstDifference(await frameLog(page), native), null);
            assert.deepEqual(await notices(page), []);
            await page.close();
            t.skip('WebKit ignores a Content-Encoding that its body does not match: the file arrived whole');
            return;
          }
          assert.equal(await korvessa(page, 'exitCode'), withoutCode());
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
          // The page handled the failure: nothing went uncaught.
          assert.deepEqual(await korvessa(page, 'errors'), []);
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
      check(`${file} (${fault}): a visible message and state "failed"`, async () => {
        const server = await serveWithFaults(site, { [file]: fault });
        try {
          const page = await browser.open(server.url);
          await waitForState(page, 'failed', 15_000);
          const message = await page.evaluate(() => {
            const overlay = document.getElementById('overlay');
            const box = overlay.getBoundingClientRect();
            return { text: overlay.textContent, visible: !overlay.hidden && box.width > 0 && box.height > 0 };
          });
          assert.ok(message.visible, 'the message is shown');
          assert.match(message.text, new RegExp(file.replace('.', '\\.')));
          assert.match(await korvessa(page, 'failure'), /did not load/);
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

    check('state is "menu" until a row is chosen, not at the first key', async () => {
      const page = await browser.open(`${server.url}?clock=virtual&keys=z`);
      await waitForState(page, 'menu');
      await sleep(500);
      assert.equal(await korvessa(page, 'state'), 'menu');
      await page.press('q');  // a letter no row takes
      await sleep(300);
      assert.equal(await korvessa(page, 'state'), 'menu');
      await page.press('p');
      await waitForState(page, 'ended', 30_000);
      assert.equal(await korvessa(page, 'exitCode'), 0);
      assert.deepEqual(await problems(page, server), []);
      await page.close();
    });

    check('keys= with a NUL: typed up to it, and said', async () => {
      const page = await browser.open(`${server.url}?clock=virtual&keys=p%00h`);
      await waitForState(page, 'ended', 30_000);
      assert.equal((await korvessa(page, 'stats', [])).soundDevice, 255);
      const native = readFileSync(join(reference, 'frames-p.log'), 'utf8');
      assert.equal(firstDifference(await frameLog(page), native), null);
      const lines = await notices(page);
      assert.equal(lines.length, 1);
      assert.match(lines[0], /NUL \(%00\).*only the 1 key before it/);
      assert.deepEqual(await problems(page, server), []);
      await page.close();
    });

    check('a huge window: the canvas holds the picture at whole multiples within 3840 x 2880', async (t) => {
      const page = await browser.open(`${server.url}?clock=virtual`);
      await waitForState(page, 'menu');
      const sizes = [];
      // In device pixels: 16384 x 12288, 4000 x 3000 (2000 x 1500 at a ratio of 2 where the
      // engine sets one) and 800 x 600.
      for (const viewport of [{ width: 16384, height: 12288, scale: 1 }, { width: 2000, height: 1500, scale: 2 },
                              { width: 800, height: 600, scale: 1 }]) {
        let got = await page.viewport(viewport);
        if (got !== viewport.scale) {
          got = await page.viewport({ width: viewport.width * viewport.scale, height: viewport.height * viewport.scale });
          t.diagnostic(`${engine}: no device pixel ratio of ${viewport.scale}; ${viewport.width * viewport.scale} x ` +
                       `${viewport.height * viewport.scale} CSS px instead`);
        }
        const inner = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
        // The picture fills its rectangle once the page has seen the resize: the browser scales
        // the canvas's store to it.
        const shown = Math.min(inner[0], inner[1] * 4 / 3);
        await waitFor(page, (w) => document.querySelector('canvas').getBoundingClientRect().width === w, shown,
                      { timeout: 5_000 });
        const size = await page.evaluate(() => {
          const canvas = document.querySelector('canvas');
          return { width: canvas.width, height: canvas.height, ratio: window.devicePixelRatio, inner: [window.innerWidth, window.innerHeight] };
        });
        sizes.push(size);
        // The text picture is 720 x 400.
        assert.equal(size.width % 720, 0, JSON.stringify(size));
        assert.equal(size.height % 400, 0, JSON.stringify(size));
        assert.ok(size.width <= 3840 && size.height <= 2880, JSON.stringify(size));
      }
      // The largest multiples that fit, and at 800 x 600 the smallest at least as large as shown.
      assert.deepEqual(sizes.map((size) => `${size.width}x${size.height}`),
                       ['3600x2800', '3600x2800', '1440x800'], JSON.stringify(sizes));
      assert.deepEqual(await problems(page, server), []);
      await page.close();
    });
  });
});
