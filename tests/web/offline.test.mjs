// The page once visited, in each engine: its manifest, its service worker's cache named by a hash
// of the site's files (an older cache deleted when a rebuilt site's worker takes over), and a
// whole virtual run with the server gone.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';

import { serveWithFaults } from './faulty-server.mjs';
import { eachEngine, korvessa, launch, problems, reference, site, waitFor, waitForState } from './support.mjs';

// The cache name the built service worker uses.
const builtHash = () => /const siteHash = '([0-9a-f]{16})'/.exec(readFileSync(join(site, 'service-worker.js'), 'utf8'))[1];

// Waits until a service worker controls the page and returns the names of the page's caches.
async function controlled(page) {
  await waitFor(page, () => navigator.serviceWorker.controller !== null, null, { timeout: 15_000, every: 50 });
  return page.evaluate(() => window.caches.keys());
}

eachEngine('offline', (engine, check) => {
  let browser;
  before(async () => {
    browser = await launch(engine);
  });
  after(async () => {
    await browser?.close();
  });

  check('the manifest names the page, its torus icon, fullscreen and landscape', async () => {
    const server = await serveWithFaults(site);
    try {
      const page = await browser.open(`${server.url}?clock=virtual`);
      await waitForState(page, 'menu');
      const manifest = await page.evaluate(async () => {
        const link = document.querySelector('link[rel="manifest"]');
        const response = await fetch(link.href);
        return { type: response.headers.get('Content-Type'), body: await response.json() };
      });
      assert.equal(manifest.type, 'application/manifest+json');
      assert.equal(manifest.body.name, 'Korvessa');
      assert.equal(manifest.body.display, 'fullscreen');
      assert.equal(manifest.body.orientation, 'landscape');
      // The icons are the package's, byte for byte.
      for (const icon of manifest.body.icons) {
        const served = await page.evaluate(async (src) => {
          const bytes = new Uint8Array(await (await fetch(src)).arrayBuffer());
          return Array.from(bytes);
        }, icon.src);
        const packaged = readFileSync(join(import.meta.dirname, '..', '..', 'packaging', icon.src));
        assert.ok(Buffer.from(served).equals(packaged), icon.src);
        assert.equal(icon.type, 'image/png');
      }
      assert.deepEqual(await problems(page, server), []);
      await page.close();
    } finally {
      await server.close();
    }
  });

  check('with the server gone, the page loads and a whole virtual run ends as the native one; a rebuilt site replaces the cache', async () => {
    const server = await serveWithFaults(site);
    let closed = false;
    try {
      const page = await browser.open(`${server.url}?clock=virtual`);
      await waitForState(page, 'menu');
      const hash = builtHash();
      assert.deepEqual(await controlled(page), [`korvessa-${hash}`]);

      // A rebuilt site: other bytes in a file, so another hash and another worker. The old cache
      // goes once the new worker takes over, and the new one holds the new bytes.
      const rebuilt = hash.replace(/^./, (c) => (c === '0' ? '1' : '0'));
      server.faults['service-worker.js'] = (body) => Buffer.from(body.toString().replace(hash, rebuilt));
      await page.evaluate(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        await registration.update();
      });
      await waitFor(page, (name) => window.caches.keys().then((names) => names.join() === name), `korvessa-${rebuilt}`,
                    { timeout: 15_000, every: 100 });
      const online = await problems(page, server);

      await server.close();
      closed = true;
      await page.goto(`${server.url}?keys=p&clock=virtual`);
      await waitForState(page, 'ended', 60_000);
      assert.equal(await page.evaluate(() => navigator.serviceWorker.controller !== null), true);
      assert.equal(await korvessa(page, 'exitCode'), 0);
      assert.deepEqual(await korvessa(page, 'notices'), []);
      const lines = (await korvessa(page, 'frameLog', [])).split('\n');
      const expected = readFileSync(join(reference, 'frames-p.log'), 'utf8').split('\n');
      for (let i = 0; i < Math.max(lines.length, expected.length); ++i) {
        if (lines[i] !== expected[i]) assert.fail(`frame log line ${i + 1}: page "${lines[i]}", native "${expected[i]}"`);
      }
      assert.deepEqual(online, []);
      // Offline, only the reload's requests failed at the network, each answered from the cache.
      assert.deepEqual((await problems(page, server)).filter((problem) => !problem.startsWith('request failed')), []);
      await page.close();
    } finally {
      if (!closed) await server.close();
    }
  });
});
