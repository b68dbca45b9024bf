// The page's tests drive three browser engines through one small interface: Chromium through
// puppeteer-core over the DevTools protocol, Firefox ESR through puppeteer-core over WebDriver BiDi,
// and WebKitGTK's MiniBrowser through WebKitWebDriver's plain W3C WebDriver (a client of our own
// below, on node's fetch). Each browser is Debian's; none is downloaded.
//
//   const browser = await launch(engine, { env });   // env: extra environment (the sound server)
//   browser.pid                                      // the root of its processes, for their CPU
//   const page = await browser.open(url);            // a 960 × 720 viewport on url, loaded
//   await browser.open(url, { width, height, scale, mobile })   // another viewport from the start
//   await page.evaluate(fn, ...args)                 // fn's (awaited) result in the page, as JSON
//   await page.click(x, y, { count })                // a real click (user activation) at CSS px
//   await page.move(x, y)                            // the mouse moved there, no button
//   await page.tap(x, y)                             // a touch there, as a finger's tap
//   await page.press(key)                            // a real key: 'x', 'Escape', 'F11', 'Tab', ' '
//   await page.goto(url)                             // the same tab on another (or the same) url
//   await page.viewport({ width, height, scale })    // the viewport's CSS px and device pixel ratio;
//                                                    // gives the ratio it got (WebKit: always 1)
//   page.problems()                                  // what the engine itself saw go wrong
//   await page.metrics()                             // the page's script and task seconds, or null
//   await page.close(); await browser.close();
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const engines = ['chromium', 'firefox', 'webkit'];

// puppeteer-core is installed in the build folder (tests/web/run.sh), not beside the tests.
const require = createRequire(join(process.env.KORVESSA_NODE_MODULES ?? '.', 'noop.js'));
const puppeteer = require('puppeteer-core');

const viewport = { width: 960, height: 720 };

// A program from PATH (or at an absolute path), never a browser of the test tool's own.
function program(name) {
  const found = spawnSync('sh', ['-c', 'command -v "$0"', name], { encoding: 'utf8' });
  const path = found.stdout.trim();
  if (found.status !== 0 || path === '') throw new Error(`${name} is not installed (tools/install-deps.sh web)`);
  return path;
}

// A page through puppeteer-core, either protocol: the console's errors, uncaught exceptions,
// failed requests and HTTP errors are collected as the engine reports them.
class PuppeteerPage {
  constructor(page) {
    this.page = page;
    this.seen = [];
    page.on('console', (message) => {
      if (message.type() === 'error') this.seen.push(`console: ${message.text()}`);
    });
    page.on('pageerror', (error) => this.seen.push(`exception: ${error.message}`));
    page.on('requestfailed', (request) => this.seen.push(`request failed: ${request.url()}`));
    page.on('response', (response) => {
      if (response.status() >= 400) this.seen.push(`HTTP ${response.status()}: ${response.url()}`);
    });
  }

  evaluate(fn, ...args) { return this.page.evaluate(fn, ...args); }
  click(x, y, { count = 1 } = {}) { return this.page.mouse.click(x, y, { count }); }
  move(x, y) { return this.page.mouse.move(x, y); }
  tap(x, y) { return this.page.touchscreen.tap(x, y); }
  press(key) { return this.page.keyboard.press(key); }
  goto(url) { return this.page.goto(url); }

  // Chromium also emulates a phone's touch screen and mobile viewport; Firefox over BiDi sets the
  // size and the ratio only.
  async viewport({ width, height, scale = 1, mobile = false }) {
    await this.page.setViewport({ width, height, deviceScaleFactor: scale, isMobile: mobile, hasTouch: mobile });
    return this.page.evaluate(() => window.devicePixelRatio);
  }
  problems() { return this.seen.slice(); }

  // The DevTools protocol's Performance.getMetrics (Chromium only): seconds of script and of tasks.
  async metrics() {
    if (this.page.browser().protocol !== 'cdp') return null;
    this.cdp ??= await this.page.createCDPSession();
    await this.cdp.send('Performance.enable');
    const { metrics } = await this.cdp.send('Performance.getMetrics');
    const value = (name) => metrics.find((metric) => metric.name === name)?.value;
    return { scriptSeconds: value('ScriptDuration'), taskSeconds: value('TaskDuration') };
  }

  close() { return this.page.close(); }
}

class PuppeteerBrowser {
  constructor(browser, cleanup) {
    this.browser = browser;
    this.cleanup = cleanup;
    this.pid = browser.process().pid;
  }

  async open(url, view = viewport) {
    // Chromium now and then answers a new tab, just after another closed, with "Session with
    // given id not found": asked again, it opens one.
    const tab = await this.browser.newPage().catch((error) => {
      if (!/Session with given id not found/.test(error.message)) throw error;
      return this.browser.newPage();
    });
    const page = new PuppeteerPage(tab);
    await page.viewport(view);
    await page.page.goto(url);
    return page;
  }

  async close() {
    await this.browser.close();
    this.cleanup();
  }
}

// Headless Chromium with a fresh profile and its own autoplay policy (sound waits for a gesture);
// the sandbox is left out only where Chromium cannot have it, as root.
async function launchChromium(env) {
  const profile = mkdtempSync(join(tmpdir(), 'korvessa-chromium-'));
  // WebGL 2 on the CPU (SwiftShader), which headless Chromium gives only when asked.
  const args = ['--headless', '--disable-gpu', '--enable-unsafe-swiftshader', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: program('chromium'), ignoreDefaultArgs: true,
                                           args, pipe: true, env: { ...process.env, ...env } });
  return new PuppeteerBrowser(browser, () => rmSync(profile, { recursive: true, force: true }));
}

// Headless Firefox ESR over WebDriver BiDi, in a profile of puppeteer's own (removed on close),
// with sound blocked until a gesture as a visitor's Firefox may have it.
async function launchFirefox(env) {
  const browser = await puppeteer.launch({
    browser: 'firefox', protocol: 'webDriverBiDi', executablePath: program('firefox-esr'), headless: true,
    env: { ...process.env, ...env },
    // Touch events on, as on a touch screen (Linux's Firefox has them only where it finds one): the
    // phone tests tap.
    extraPrefsFirefox: { 'media.autoplay.default': 1, 'media.autoplay.block-webaudio': true,
                         'dom.w3c_touch_events.enabled': 1 },
  });
  return new PuppeteerBrowser(browser, () => {});
}

// A free TCP port of 127.0.0.1 for a server that must be told its port.
async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Starts `command` and ends it (by its pid) when `stop` is called; its last output is kept for
// the message when it fails.
function start(command, args, options) {
  const child = spawn(command, args, options);
  let output = '';
  const keep = (data) => { output = (output + data).slice(-4000); };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return {
    child,
    exited,
    output: () => output,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      if (await Promise.race([exited.then(() => true), sleep(5_000, false)])) return;
      child.kill('SIGKILL');
      await exited;
    },
  };
}

// An X server of its own for the one engine that needs a display: Xvfb picks a free display
// number and writes it to the pipe of -displayfd.
export async function startXvfb() {
  const xvfb = start(program('Xvfb'), ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                     { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.child.stdio[3].on('data', (data) => {
      text += data;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.exited.then((code) => reject(new Error(`Xvfb ended with ${code}: ${xvfb.output()}`)));
  });
  return { display, stop: () => xvfb.stop() };
}

// W3C WebDriver over HTTP, the commands the tests use.
class WebDriverClient {
  constructor(base) { this.base = base; }

  async command(method, path, body) {
    const response = await fetch(this.base + path, {
      method, headers: { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok || answer.value?.error) {
      throw new Error(`WebDriver ${method} ${path}: ${answer.value?.error}: ${answer.value?.message}`);
    }
    return answer.value;
  }
}

// WebDriver's codes of the named keys the tests press (the W3C table of normalised keys).
const webDriverKeys = {
  Escape: '\uE00C', Enter: '\uE007', Tab: '\uE004', Backspace: '\uE003', F11: '\uE03B',
  ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015',
};

// The one window of a WebDriver session, on one page at a time. WebKitWebDriver reports no console
// or network events (it has no BiDi): the page's own window.korvessa.errors and the test server's
// log of failed requests say what went wrong.
class WebDriverPage {
  constructor(session) { this.session = session; }

  // As puppeteer's evaluate: fn's source runs in the page with the arguments; a promise is awaited.
  async evaluate(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }));`;
    const result = await this.session.command('execute/async', { script, args });
    if (result.error !== undefined) throw new Error(`in the page: ${result.error}`);
    return result.value;
  }

  async pointer(type, x, y, presses) {
    const actions = [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' }];
    for (let i = 0; i < presses; ++i) actions.push({ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 });
    await this.session.command('actions', { actions: [{ type: 'pointer', id: type, parameters: { pointerType: type }, actions }] });
    await this.session.command('actions', undefined, 'DELETE');
  }

  click(x, y, { count = 1 } = {}) { return this.pointer('mouse', x, y, count); }
  move(x, y) { return this.pointer('mouse', x, y, 0); }
  tap(x, y) { return this.pointer('touch', x, y, 1); }
  goto(url) { return this.session.command('url', { url }); }

  // The window sized so that the viewport is width × height; WebKitWebDriver sets no device pixel
  // ratio and no touch screen.
  async viewport({ width, height }) {
    await this.session.viewport(width, height);
    return this.evaluate(() => window.devicePixelRatio);
  }

  async press(key) {
    const value = webDriverKeys[key] ?? key;
    if ([...value].length !== 1) throw new Error(`no WebDriver code for the key ${key}`);
    await this.session.command('actions', { actions: [{ type: 'key', id: 'keyboard',
                                                        actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }] });
    await this.session.command('actions', undefined, 'DELETE');
  }

  problems() { return []; }
  metrics() { return Promise.resolve(null); }
  close() { return this.session.command('url', { url: 'about:blank' }); }
}

class WebKitBrowser {
  constructor(client, id, driver, xvfb) {
    this.client = client;
    this.id = id;
    this.driver = driver;
    this.xvfb = xvfb;
    // WebKitWebDriver starts MiniBrowser, which starts WebKit's web and network processes.
    this.pid = driver.child.pid;
  }

  command(path, body, method = body === undefined ? 'GET' : 'POST') {
    return this.client.command(method, `/session/${this.id}/${path}`, body);
  }

  async open(url, view = viewport) {
    // Each page starts at its viewport, whatever the last one set.
    if (this.size !== `${view.width}x${view.height}`) await this.viewport(view.width, view.height);
    await this.command('url', { url });
    return new WebDriverPage(this);
  }

  // Sizes the window so that the page's viewport is width × height CSS px: the window's frame is
  // what the first try shows it adds.
  async viewport(width, height) {
    await this.command('window/rect', { width, height });
    const inner = await new WebDriverPage(this).evaluate(() => [window.innerWidth, window.innerHeight]);
    if (inner[0] !== width || inner[1] !== height) {
      await this.command('window/rect', { width: 2 * width - inner[0], height: 2 * height - inner[1] });
    }
    this.size = `${width}x${height}`;
  }

  async close() {
    await this.client.command('DELETE', `/session/${this.id}`).catch(() => {});
    await this.driver.stop();
    await this.xvfb.stop();
  }
}

// WebKitWebDriver on a free port of 127.0.0.1, driving MiniBrowser with --automation in an Xvfb
// of its own; the window is sized so that the page's viewport is 960 × 720. As Chromium runs with
// --disable-gpu, WebKit runs without accelerated compositing: with no GPU, its compositor's
// software GL took a whole core for the page (46 to 99 % of one, against 24 % without) and made
// frames late on a busy machine.
async function launchWebKit(env) {
  const miniBrowser = program(process.env.KORVESSA_MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser');
  const xvfb = await startXvfb();
  let driver = null;
  try {
    const port = await freePort();
    driver = start(program('WebKitWebDriver'), [`--port=${port}`, '--host=127.0.0.1'],
                         { stdio: ['ignore', 'pipe', 'pipe'],
                           env: { ...process.env, WEBKIT_DISABLE_COMPOSITING_MODE: '1', ...env, DISPLAY: xvfb.display } });
    const client = new WebDriverClient(`http://127.0.0.1:${port}`);
    for (let tries = 0; ; ++tries) {
      if (driver.child.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${driver.output()}`);
      if (await client.command('GET', '/status').then((status) => status.ready, () => false)) break;
      if (tries > 200) throw new Error(`WebKitWebDriver did not answer: ${driver.output()}`);
      await sleep(25);
    }
    const session = await client.command('POST', '/session', { capabilities: { alwaysMatch: {
      'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] } } } });
    const browser = new WebKitBrowser(client, session.sessionId, driver, xvfb);
    await browser.viewport(viewport.width, viewport.height);
    return browser;
  } catch (error) {
    await driver?.stop();
    await xvfb.stop();
    throw error;
  }
}

// Starts `engine` ("chromium", "firefox" or "webkit") with `env` added to its environment.
export async function launch(engine, { env = {} } = {}) {
  if (engine === 'chromium') return launchChromium(env);
  if (engine === 'firefox') return launchFirefox(env);
  if (engine === 'webkit') return launchWebKit(env);
  throw new Error(`no engine ${engine} (one of ${engines.join(', ')})`);
}
