// The page's figures in each engine, for the README: the load to the menu, a whole run on the
// virtual clock, and the CPU of 30 s of real time with the music playing (the browser's processes
// from /proc; in Chromium also the page's own script and task time from Performance.getMetrics).
// Engines one after another, so that they do not load each other. Not a test: it prints, it
// asserts nothing. Run by `tests/web/run.sh NATIVE SITE --figures` (make web-figures).
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  canvasBox, engines, korvessa, launch, processTree, serve, site, startSoundServer, waitFor, waitForState,
} from './support.mjs';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const stats = (page) => korvessa(page, 'stats', []);
const loads = Number(process.env.KORVESSA_LOADS ?? 7);
const runs = Number(process.env.KORVESSA_RUNS ?? 3);
const realSeconds = Number(process.env.KORVESSA_SECONDS ?? 30);

async function figures(engine, server) {
  const sound = await startSoundServer();
  const browser = await launch(engine, { env: sound.env });
  try {
    const menu = [];
    for (let i = 0; i < loads; ++i) {
      const page = await browser.open(`${server.url}?clock=virtual`);
      await waitForState(page, 'menu');
      menu.push((await stats(page)).menuAtMs);
      await page.close();
    }
    const virtual = [];
    for (let i = 0; i < runs; ++i) {
      const page = await browser.open(`${server.url}?keys=p&clock=virtual`);
      await waitForState(page, 'ended', 60_000);
      const end = await stats(page);
      virtual.push(end.endedAtMs - end.runStartedAtMs);
      await page.close();
    }

    // Real time: the Sound Blaster's music from a link, started by a click; measured once the
    // music plays, with nothing asked of the page meanwhile.
    const page = await browser.open(`${server.url}?keys=h`);
    await waitFor(page, () => ['menu', 'running'].includes(window.korvessa?.state));
    const box = await canvasBox(page);
    await page.click(box.x + 8, box.y + box.height - 2);
    await waitFor(page, () => window.korvessa.stats().audioPlaying, null, { timeout: 20_000, every: 100 });
    const before = { tree: processTree(browser.pid), metrics: await page.metrics(), stats: await stats(page) };
    await sleep(realSeconds * 1000);
    const after = { tree: processTree(browser.pid), metrics: await page.metrics(), stats: await stats(page) };
    const seconds = (after.stats.atMs - before.stats.atMs) / 1000;
    // By process name: what each kind of process (the browser, its renderers, the audio) used.
    const byName = new Map();
    for (const process of after.tree) {
      const earlier = before.tree.find((p) => p.pid === process.pid)?.seconds ?? 0;
      byName.set(process.name, (byName.get(process.name) ?? 0) + process.seconds - earlier);
    }
    const total = [...byName.values()].reduce((sum, value) => sum + value, 0);
    await page.close();
    const percent = (cpuSeconds) => `${(cpuSeconds / seconds * 100).toFixed(1)} %`;
    const lines = [
      `${engine}: load to menu ${menu[0].toFixed(0)} ms the first time, then ${median(menu.slice(1)).toFixed(0)} ms ` +
        `(median of ${loads - 1} from the browser's cache; ${menu.map((v) => v.toFixed(0)).join(', ')})`,
      `${engine}: whole virtual run ${median(virtual).toFixed(0)} ms from the menu (median of ${runs}; ` +
        `${virtual.map((v) => v.toFixed(0)).join(', ')})`,
      `${engine}: ${seconds.toFixed(1)} s of real time with the music: browser processes ${percent(total)} of one core ` +
        `(${[...byName].sort((a, b) => b[1] - a[1]).filter(([, v]) => v > 0).map(([name, v]) => `${name} ${percent(v)}`).join(', ')}); ` +
        `${after.stats.frames - before.stats.frames} frames, ${after.stats.framesLate - before.stats.framesLate} late`,
    ];
    if (before.metrics) {
      lines.push(`${engine}: the page's own time (Performance.getMetrics): script ` +
                 `${percent(after.metrics.scriptSeconds - before.metrics.scriptSeconds)}, tasks ` +
                 `${percent(after.metrics.taskSeconds - before.metrics.taskSeconds)} of one core`);
    } else {
      lines.push(`${engine}: the page's own script and task time: not measurable (no DevTools protocol)`);
    }
    return lines;
  } finally {
    await browser.close();
    await sound.stop();
  }
}

const server = await serve(site);
try {
  for (const engine of (process.env.KORVESSA_ENGINES ?? engines.join(',')).split(',')) {
    for (const line of await figures(engine, server)) console.log(line);
  }
  // Other programs on the machine slow every figure: say how busy it was.
  console.log(`load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
} finally {
  await server.close();
}
