// What the page's tests share: the site served on 127.0.0.1, Debian's Chromium started headless
// through puppeteer-core, a page opened with its console watched, and a PNG reader for the native
// reference pictures.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { inflateSync } from 'node:zlib';

// puppeteer-core is installed in the build folder (tests/web/run.sh), not beside the tests.
const require = createRequire(join(process.env.KORVESSA_NODE_MODULES ?? '.', 'noop.js'));
const puppeteer = require('puppeteer-core');

export const site = process.env.KORVESSA_SITE;
export const reference = process.env.KORVESSA_REFERENCE;

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

// Serves `root` as any static server would, with no special headers, on a free port of 127.0.0.1.
export async function serve(root) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(root, path === '/' ? 'index.html' : path);
    try {
      if (!file.startsWith(root) || !statSync(file).isFile()) throw new Error('not a file');
      response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
      response.end(readFileSync(file));
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// Debian's chromium from PATH, never a browser of the test tool's own.
function chromiumPath() {
  const found = spawnSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' });
  const path = found.stdout.trim();
  if (found.status !== 0 || path === '') throw new Error('chromium is not on PATH (tools/install-deps.sh)');
  return path;
}

// Headless Chromium with a fresh profile; sound may start without a gesture (a URL parameter is
// none) unless `autoplay` is false, and the sandbox is left out only where Chromium cannot have
// it, as root.
export async function launch({ autoplay = true } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'korvessa-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (autoplay) args.push('--autoplay-policy=no-user-gesture-required');
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), ignoreDefaultArgs: true,
                                           args, pipe: true });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Opens `url`, collecting console errors, uncaught exceptions and failed requests in `problems`;
// in `page` when given (one prepared before its document loads), else in a new one.
export async function open(browser, url, page = undefined) {
  page ??= await browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  await page.setViewport({ width: 960, height: 720 });
  await page.goto(url);
  return { page, problems };
}

// Waits until the page's window.korvessa.state is `state`.
export async function waitForState(page, state, timeout = 30_000) {
  await page.waitForFunction((s) => window.korvessa?.state === s, { timeout, polling: 20 }, state);
}

// The PNG at `path` as RGBA: 8-bit greyscale, RGB, RGBA or palette, not interlaced.
export function readPng(path) {
  const bytes = readFileSync(path);
  let offset = 8;
  let width = 0;
  let height = 0;
  let type = 0;
  let palette = null;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const name = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (name === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error(`${path}: not 8-bit non-interlaced`);
      type = body[9];
    } else if (name === 'PLTE') {
      palette = body;
    } else if (name === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 6: 4 }[type];
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    let r;
    let g;
    let b;
    let alpha = 255;
    if (type === 3) {
      [r, g, b] = palette.subarray(rows[i] * 3, rows[i] * 3 + 3);
    } else if (type === 0) {
      r = g = b = rows[i];
    } else {
      [r, g, b] = rows.subarray(i * channels, i * channels + 3);
      if (channels === 4) alpha = rows[i * 4 + 3];
    }
    rgba.set([r, g, b, alpha], i * 4);
  }
  return { width, height, rgba };
}
