// What the page's tests share, whatever the engine: the site served on 127.0.0.1, a PulseAudio
// server with a null sink for the engines' real sound, the page's state and errors read through
// window.korvessa, and a PNG reader for the native reference pictures. The engines are in
// drivers.mjs.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { inflateSync } from 'node:zlib';

import { engines } from './drivers.mjs';

export { engines, launch } from './drivers.mjs';

// The engines to test: all, or those KORVESSA_ENGINES names (chromium,firefox,webkit).
export const selectedEngines = () => (process.env.KORVESSA_ENGINES ?? engines.join(',')).split(',').filter((name) => name !== '');

// The suite `title` once per engine, the engines side by side and each one's tests in turn:
// `tests(engine, check)` declares them, check(name, fn) a test whose name starts with its engine,
// so that a failure says where at once.
export function eachEngine(title, tests) {
  describe(title, { concurrency: true }, () => {
    for (const engine of selectedEngines()) {
      describe(engine, { concurrency: false }, () => tests(engine, (name, fn) => test(`${engine}: ${name}`, fn)));
    }
  });
}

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
// Requests it could not answer are kept for failures(), since not every engine's driver sees them.
export async function serve(root) {
  let failed = [];
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(root, path === '/' ? 'index.html' : path);
    try {
      if (!file.startsWith(root) || !statSync(file).isFile()) throw new Error('not a file');
      response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
      response.end(readFileSync(file));
    } catch {
      failed.push(`HTTP 404: ${request.url}`);
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    // The requests that failed since the last call.
    failures: () => {
      const list = failed;
      failed = [];
      return list;
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Polls `fn(arg)` in the page until it is truthy; fails with `describe()`'s text after `timeout` ms.
export async function waitFor(page, fn, arg, { timeout = 30_000, every = 25, describe } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    if (Date.now() > end) {
      const what = describe ? await describe() : `${fn}`;
      throw new Error(`waited ${timeout} ms for ${what}`);
    }
    await sleep(every);
  }
}

// Waits until the page's window.korvessa.state is `state`.
export function waitForState(page, state, timeout = 30_000) {
  return waitFor(page, (s) => window.korvessa?.state === s, state, {
    timeout, describe: async () => `state "${state}"; it is ${JSON.stringify(await korvessa(page, 'state'))}`,
  });
}

// A property of the page's window.korvessa: korvessa(page, 'state'), or a call: korvessa(page, 'stats', []).
export function korvessa(page, name, args) {
  return page.evaluate((n, a) => (a === null ? window.korvessa?.[n] : window.korvessa[n](...a)), name, args ?? null);
}

// The picture the page shows, before scaling, as { width, height, rgba: Buffer }.
export async function picture(page) {
  const shown = await korvessa(page, 'picture', []);
  return { width: shown.width, height: shown.height, rgba: Buffer.from(shown.rgba, 'base64') };
}

// The canvas's box in the viewport, in CSS pixels.
export function canvasBox(page) {
  return page.evaluate(() => {
    const box = document.querySelector('canvas').getBoundingClientRect();
    return { x: box.x, y: box.y, width: box.width, height: box.height };
  });
}

// Everything that went wrong with the page: the errors it caught itself, what the engine saw, and
// the requests the server could not answer.
export async function problems(page, server) {
  const caught = (await korvessa(page, 'errors')) ?? ['window.korvessa is missing'];
  return [...caught.map((line) => `page: ${line}`), ...page.problems(), ...server.failures()];
}

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// The processes of the tree under `root` (itself included) with the CPU time (user and system,
// in seconds) each has used so far, from /proc: [{ pid, name, seconds }].
export function processTree(root) {
  const children = new Map();
  const found = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
      found.set(Number(entry), { pid: Number(entry), name, seconds: (Number(fields[11]) + Number(fields[12])) / ticksPerSecond });
    } catch {
      // a process that ended meanwhile
    }
  }
  const tree = [];
  const visit = (pid) => {
    if (found.has(pid)) tree.push(found.get(pid));
    for (const child of children.get(pid) ?? []) visit(child);
  };
  visit(root);
  return tree;
}

// The CPU seconds the tree under `root` has used so far (of processes still running).
export const treeCpuSeconds = (root) => processTree(root).reduce((sum, process) => sum + process.seconds, 0);

// A PulseAudio server of the tests' own, with nothing but a null sink: it plays in real time to
// nowhere, so that an engine's sound runs as on a machine with a sound card, and its monitor can be
// recorded. Its socket and runtime folder are its own; stop() ends it by its pid.
export async function startSoundServer() {
  const dir = mkdtempSync(join(tmpdir(), 'korvessa-pulse-'));
  const socket = join(dir, 'native');
  writeFileSync(join(dir, 'server.pa'), [
    'load-module module-null-sink sink_name=korvessa',
    `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    'set-default-sink korvessa', ''].join('\n'));
  const env = { ...process.env, XDG_RUNTIME_DIR: dir, HOME: dir, PULSE_SERVER: `unix:${socket}` };
  const server = spawn('pulseaudio', ['-n', '-F', join(dir, 'server.pa'), '--daemonize=no', '--exit-idle-time=-1',
                                      '--use-pid-file=no', '--disable-shm=yes', '--log-target=stderr'],
                       { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  server.stderr.on('data', (data) => { log = (log + data).slice(-4000); });
  const exited = new Promise((resolve) => server.once('exit', resolve));
  const stop = async () => {
    if (server.exitCode === null && server.signalCode === null) server.kill('SIGTERM');
    await exited;
    rmSync(dir, { recursive: true, force: true });
  };
  for (let waited = 0; !existsSync(socket); waited += 20) {
    if (server.exitCode !== null || waited > 10_000) {
      await stop();
      throw new Error(`pulseaudio did not start: ${log}`);
    }
    await sleep(20);
  }
  return {
    // What the engines need in their environment to play to this server.
    env: { PULSE_SERVER: `unix:${socket}` },
    // Starts recording what the sink plays (parec on its monitor). `startedAt` is the Date.now()
    // of the recording's first sample (when its first bytes came, less their length); stop() ends
    // it and gives 44.1 kHz interleaved stereo 16-bit samples.
    startRecording() {
      const parec = spawn('parec', ['--raw', '--format=s16le', '--rate=44100', '--channels=2', '--latency-msec=10',
                                    '-d', 'korvessa.monitor'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
      const chunks = [];
      const recording = { startedAt: null };
      parec.stdout.on('data', (data) => {
        recording.startedAt ??= Date.now() - data.length / 4 / 44.1;
        chunks.push(data);
      });
      const ended = new Promise((resolve) => parec.once('exit', resolve));
      recording.stop = async () => {
        parec.kill('SIGTERM');
        await ended;
        const bytes = Buffer.concat(chunks);
        return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length >> 1);
      };
      return recording;
    },
    // `ms` milliseconds of what the sink plays, as startRecording's samples.
    async record(ms) {
      const recording = this.startRecording();
      await sleep(ms);
      return recording.stop();
    },
    stop,
  };
}

// An environment with no sound output at all: no sound server at the address given, and ALSA
// without a configuration, so that no default device exists either (not even a desktop's).
export function noSoundEnvironment() {
  const dir = mkdtempSync(join(tmpdir(), 'korvessa-silent-'));
  writeFileSync(join(dir, 'alsa.conf'), '');
  return {
    env: { PULSE_SERVER: `unix:${join(dir, 'no-server')}`, ALSA_CONFIG_PATH: join(dir, 'alsa.conf'), XDG_RUNTIME_DIR: dir },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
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
