// The page's monitor look: its WebGL 2 presenter against the CPU renderer of the capture, on every
// pixel at 1080p and 2160p within 2 levels a channel: a frame of the native capture's own crt
// output, and noise, the menu and frames across the run against the same C++ renderer built into
// the page's program; auto is sharp in a test browser, with crt's fallback saying why where there
// is no WebGL 2. Engines without WebGL 2 headless (Firefox) skip the comparisons with the reason.
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';

import { engines, korvessa, launch, noSoundEnvironment, readPng, reference, serve, site, waitForState } from './support.mjs';

const sizes = [[1920, 1080], [3840, 2160]];
const tolerance = 2;

// A 6-bit DAC component from the 8 bits a picture shows (the inverse of the hosts' widening).
function dacComponent(byte) {
  const value = Math.round((byte * 63) / 255);
  assert.equal(Math.floor((value * 255 + 31) / 63), byte, `${byte} is no widened DAC component`);
  return value;
}

// A picture of at most 256 colours (RGBA) as DAC indices and the 6-bit DAC that shows them.
function toIndices({ width, height, rgba }) {
  const colours = new Map();
  const indices = Buffer.alloc(width * height);
  const dac = Buffer.alloc(768);
  for (let i = 0; i < width * height; ++i) {
    const key = rgba.readUInt32BE(i * 4);
    let index = colours.get(key);
    if (index === undefined) {
      index = colours.size;
      assert.ok(index < 256, 'more than 256 colours');
      colours.set(key, index);
      for (let c = 0; c < 3; ++c) dac[index * 3 + c] = dacComponent(rgba[i * 4 + c]);
    }
    indices[i] = index;
  }
  return { width, height, indices: indices.toString('base64'), dac: dac.toString('base64') };
}

// Random indices through a random DAC: every tap of the tables meets a different colour.
function noise() {
  let state = 12345;
  const next = () => {
    state = (state * 1103515245 + 12345) >>> 0;
    return state >>> 16;
  };
  const indices = Buffer.alloc(320 * 200);
  for (let i = 0; i < indices.length; ++i) indices[i] = next() & 0xff;
  const dac = Buffer.alloc(768);
  for (let i = 0; i < dac.length; ++i) dac[i] = next() % 64;
  return { width: 320, height: 200, indices: indices.toString('base64'), dac: dac.toString('base64') };
}

const look = (name) => join(reference, 'look', name);
const pictures = () => [
  ['a noise frame', noise()],
  ['the menu', toIndices(readPng(join(reference, 'text-p', readdirSync(join(reference, 'text-p')).sort()[0])))],
  ...['000200', '002600', '005400'].map((frame) => [`frame ${frame} of the run`, toIndices(readPng(look(`run-${frame}.png`)))]),
];

// In the page: draws `picture` with a presenter of width x height on a canvas of its own and keeps
// the frame read back in window.lookFrame; with `againstCpu`, compares it there with the CPU
// renderer's frame of the same picture and returns the worst difference and how many channels
// are off by more than the tolerance, with the first of them.
function drawInPage(picture, width, height, againstCpu, limit) {
  const decode = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const canvas = document.createElement('canvas');
  const presenter = window.KorvessaLook.create(canvas, window.Module, width, height);
  presenter.draw(decode(picture.indices), picture.width, picture.height, decode(picture.dac));
  const frame = presenter.read();
  presenter.dispose();
  window.lookFrame = frame;
  if (!againstCpu) return { renderer: presenter.renderer };
  const cpuAt = window.Module._korvessa_look_cpu();  // may grow the program's memory
  const cpu = new Uint8Array(window.Module.HEAPU8.buffer, cpuAt, frame.length);
  let worst = 0;
  let over = 0;
  let first = null;
  for (let i = 0; i < frame.length; ++i) {
    const d = Math.abs(frame[i] - cpu[i]);
    if (d > worst) worst = d;
    if (d > limit) {
      ++over;
      first ??= { x: (i >> 2) % width, y: Math.floor((i >> 2) / width), channel: i & 3, webgl: frame[i], cpu: cpu[i] };
    }
  }
  return { renderer: presenter.renderer, worst, over, first };
}

const selected = (process.env.KORVESSA_ENGINES ?? engines.join(',')).split(',').filter((name) => name !== '');

describe('the page\'s monitor look', { concurrency: true }, () => {
  for (const engine of selected) describe(engine, { concurrency: false }, () => lookTests(engine));
});

function lookTests(engine) {
  const check = (name, fn) => test(`${engine}: ${name}`, fn);
  let server;
  let browser;
  let page;
  let webgl2 = false;
  let silent;
  before(async () => {
    server = await serve(site);
    silent = noSoundEnvironment();
    browser = await launch(engine, { env: silent.env });
    // One page at a time, as WebKitWebDriver has one window: each test opens its own.
    const probe = await browser.open(`${server.url}?clock=virtual&look=sharp`);
    webgl2 = await probe.evaluate(() => {
      const gl = document.createElement('canvas').getContext('webgl2');
      return gl !== null && gl.getExtension('EXT_color_buffer_float') !== null;
    });
    await probe.close();
  });
  beforeEach(async () => {
    page = await browser.open(`${server.url}?clock=virtual&look=crt`);
    await waitForState(page, 'menu');
  });
  afterEach(async () => {
    await page?.close();
    page = null;
  });
  after(async () => {
    await browser?.close();
    await server?.close();
    silent?.remove();
  });
  const noWebgl2 = () => `${engine} gives no WebGL 2 with float rendering here`;

  check('auto is sharp in a test browser; crt shows crt with WebGL 2, else sharp saying why', async () => {
    const crt = await korvessa(page, 'look');
    const note = await page.evaluate(() => document.getElementById('look-note').textContent);
    await page.close();
    page = await browser.open(`${server.url}?clock=virtual`);
    await waitForState(page, 'menu');
    const autoLook = await korvessa(page, 'look');
    assert.deepEqual([autoLook.choice, autoLook.shown], ['auto', 'sharp']);
    assert.equal(crt.choice, 'crt');
    if (webgl2) {
      assert.equal(crt.shown, 'crt', crt.reason);
    } else {
      assert.equal(crt.shown, 'sharp');
      assert.match(crt.reason, /^crt is shown sharp: .+/);
      assert.equal(note, crt.reason);
    }
  });

  check('the switch goes from crt to auto to sharp and back while it plays', async () => {
    const order = [];
    for (let i = 0; i < 3; ++i) {
      await page.evaluate(() => document.getElementById('look-switch').click());
      order.push((await korvessa(page, 'look')).choice);
    }
    assert.deepEqual(order, ['auto', 'sharp', 'crt']);
    assert.equal((await korvessa(page, 'look')).shown, webgl2 ? 'crt' : 'sharp');
  });

  for (const [width, height] of sizes) {
    check(`WebGL 2 at ${width} x ${height} is the capture's crt frame within ${tolerance} levels`, async (t) => {
      if (!webgl2) return t.skip(noWebgl2());
      const expected = readPng(look(`start-${width}x${height}.png`));
      const picture = toIndices(readPng(look('start-native.png')));
      const { renderer } = await page.evaluate(drawInPage, picture, width, height, false, tolerance);
      t.diagnostic(`${engine}: ${renderer}`);
      // The frame out of the page in pieces of a few megabytes.
      const length = width * height * 4;
      const chunk = 6 << 20;
      const parts = [];
      for (let at = 0; at < length; at += chunk) {
        parts.push(Buffer.from(await page.evaluate((from, to) => {
          const bytes = window.lookFrame.subarray(from, to);
          let binary = '';
          for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
          return btoa(binary);
        }, at, Math.min(length, at + chunk)), 'base64'));
      }
      const actual = Buffer.concat(parts);
      assert.equal(`${expected.width}x${expected.height}`, `${width}x${height}`);
      let worst = 0;
      let over = 0;
      let first = null;
      for (let i = 0; i < length; ++i) {
        if ((i & 3) === 3) continue;  // the capture's PNG has no alpha
        const d = Math.abs(actual[i] - expected.rgba[i]);
        worst = Math.max(worst, d);
        if (d > tolerance) {
          ++over;
          first ??= `(${(i >> 2) % width}, ${Math.floor((i >> 2) / width)}) channel ${i & 3}: ${actual[i]} not ${expected.rgba[i]}`;
        }
      }
      t.diagnostic(`${engine}: ${width} x ${height} against the capture: worst ${worst} levels`);
      assert.equal(over, 0, `${over} channels off by more than ${tolerance}, first ${first}`);
      // A frame that is all black would agree with a black reference; this one shows a picture.
      assert.ok(actual.some((byte, i) => (i & 3) !== 3 && byte > 32), 'the frame is dark throughout');
    });

    check(`WebGL 2 at ${width} x ${height} is the CPU renderer's frame within ${tolerance} levels`, async (t) => {
      if (!webgl2) return t.skip(noWebgl2());
      for (const [name, picture] of pictures()) {
        const result = await page.evaluate(drawInPage, picture, width, height, true, tolerance);
        t.diagnostic(`${engine}: ${name} at ${width} x ${height}: worst ${result.worst} levels`);
        assert.equal(result.over, 0, `${name}: ${result.over} channels off, first ${JSON.stringify(result.first)}`);
      }
    });
  }
}
