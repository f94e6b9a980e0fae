// WebKit for the browser test: WebKitGTK's MiniBrowser under a private Xvfb, driven over
// classic WebDriver by WebKitWebDriver, behind the part of puppeteer's Browser and Page that
// the test uses (newPage, goto, evaluate, waitForFunction, keys, clicks and taps,
// setViewport, setOfflineMode, close), so that the same checks run in every engine.
// What classic WebDriver lacks is made from the test's own server (browser.mjs's serve):
// scripts run before the page's own and the page's errors come through `server.preload`,
// the network switched off is `server.offline`, and a phone's viewport is an iframe of the
// page (MiniBrowser's window is at least 447 CSS pixels wide) in a second MiniBrowser whose
// device pixel ratio is the phone's (GDK_SCALE). WEBKIT_DISABLE_COMPOSITING_MODE and
// WEBKIT_DISABLE_DMABUF_RENDERER about double the paint rate under Xvfb, but with them
// WebDriver's screenshots never return: pictures are read from the canvas, as elsewhere.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import net from 'node:net';
import { Session } from './webdriver.mjs';

const MINIBROWSER_GLOB_ROOTS = ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu',
  '/usr/lib', '/usr/libexec'];
const SCREEN = '2800x2800x24';    // room for a phone's window at 3 device pixels a pixel
const RESIZE_SETTLE_MS = 200;     // a window resized (no window manager) settles within this
const SCRIPT_LIMIT_MS = 600000;   // one evaluate or wait; waits carry their own limits

export function findMiniBrowser() {
  if (process.env.TESSALY_MINIBROWSER) return process.env.TESSALY_MINIBROWSER;
  for (const root of MINIBROWSER_GLOB_ROOTS) {
    if (!existsSync(root)) continue;
    for (const entry of readdirSync(root).filter((e) => /^webkit2?gtk-/.test(e)).sort().reverse()) {
      const candidate = `${root}/${entry}/MiniBrowser`;
      if (existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no MiniBrowser found (install webkit2gtk-driver, or set TESSALY_MINIBROWSER)');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// The process ids below `pid` (from /proc), deepest last.
export function processTree(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc').filter((e) => /^\d+$/.test(e))) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!parents.has(ppid)) parents.set(ppid, []);
      parents.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  for (let i = -1, at = pid; ; at = found[++i]) {
    found.push(...(parents.get(at) || []));
    if (i + 1 >= found.length) return found;
  }
}

function kill(pid, signal = 'SIGTERM') {
  try {
    process.kill(pid, signal);
  } catch {
    // already gone
  }
}

async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', SCREEN, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let log = '';
  xvfb.stderr.on('data', (chunk) => { log += chunk; });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${log}`)), 30000);
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    xvfb.on('error', (error) => reject(new Error(`Xvfb: ${error.message} (install xvfb)`)));
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited (${code}): ${log}`)));
  });
  return { display, stop: () => kill(xvfb.pid) };
}

// WebKitWebDriver on a free port with MiniBrowser at `scale` device pixels a pixel, and one
// session in it. Resolves to { session, stop }: stop ends the session first (a MiniBrowser
// outlives a killed driver), then the driver and whatever it left running.
async function startDriver(display, scale) {
  const port = await freePort();
  const env = { ...process.env, DISPLAY: display, GDK_SCALE: String(scale),
    GDK_BACKEND: 'x11', WEBKIT_DISABLE_COMPOSITING_MODE: '1', WEBKIT_DISABLE_DMABUF_RENDERER: '1' };
  delete env.WAYLAND_DISPLAY;
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  driver.stderr.on('data', (chunk) => { log = (log + chunk).slice(-4000); });
  const spawnFailed = new Promise((resolve) => driver.on('error', resolve));
  const url = `http://127.0.0.1:${port}`;
  for (let tries = 0; ; ++tries) {
    const failed = await Promise.race([spawnFailed, new Promise((r) => setTimeout(r, 200, null))]);
    if (failed) throw new Error(`WebKitWebDriver: ${failed.message} (install webkit2gtk-driver)`);
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited (${driver.exitCode}): ${log}`);
    try {
      const status = await (await fetch(`${url}/status`)).json();
      if (status.value && status.value.ready) break;
    } catch {
      // not listening yet
    }
    if (tries > 150) {
      kill(driver.pid);
      throw new Error(`WebKitWebDriver did not answer: ${log}`);
    }
  }
  const stopDriver = () => {
    const left = processTree(driver.pid);
    kill(driver.pid);
    for (const pid of left) kill(pid);
  };
  let session;
  try {
    session = await Session.start(url, { 'webkitgtk:browserOptions': {
      binary: findMiniBrowser(), args: ['--automation'] } });
    await session.setTimeouts({ script: SCRIPT_LIMIT_MS, pageLoad: 300000 });
  } catch (error) {
    stopDriver();
    throw new Error(`${error.message} ${log}`);
  }
  return {
    session,
    stop: async () => {
      await session.end().catch(() => {});
      stopDriver();
    },
  };
}

// Runs `fn` (a function's source) with `args` in the page; resolves to its value, with the
// page's errors since the last call handed to `onErrors`.
async function evaluateIn(session, fn, args, onErrors) {
  const reply = await session.execute(`
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    const errors = () => (window.__pageErrors ? window.__pageErrors.splice(0) : []);
    Promise.resolve().then(() => (${fn}).apply(null, args)).then(
      (value) => done({ value: value === undefined ? null : value, errors: errors() }),
      (error) => done({ thrown: String(error) + ' ' + ((error && error.stack) || ''), errors: errors() }));`,
  args, true);
  if (reply.errors.length) onErrors(reply.errors);
  if ('thrown' in reply) throw new Error(`in the page: ${reply.thrown}`);
  return reply.value;
}

class WebKitPage {
  constructor(browser) {
    this.browser = browser;
    this.viewport = { width: 1000, height: 600 };
    this.prepare = '';
    this.errorHandlers = [];
    this.drive = null;   // the driver (plain or scaled) this page is shown in
    this.framed = false; // in a phone's iframe
    this.keyboard = { press: (key) => this.drive.session.pressKey(key) };
    this.mouse = { click: (x, y) => this.drive.session.click({ x, y }) };
    this.touchscreen = { tap: (x, y) => this.drive.session.click({ x, y }, 'touch') };
  }

  on(event, handler) {
    if (event !== 'pageerror') throw new Error(`WebKit pages report no '${event}'`);
    this.errorHandlers.push(handler);
  }

  report(errors) {
    for (const message of errors) for (const handler of this.errorHandlers) handler(new Error(message));
  }

  async evaluateOnNewDocument(fn, arg = undefined) {
    this.prepare = `(${fn})(${arg === undefined ? '' : JSON.stringify(arg)});`;
  }

  // A phone's viewport (deviceScaleFactor above 1) is an iframe; turning it resizes the iframe.
  async setViewport(viewport) {
    this.viewport = viewport;
    if (this.framed) {
      await this.evaluate((w, h) => {
        window.frameElement.style.width = `${w}px`;
        window.frameElement.style.height = `${h}px`;
      }, viewport.width, viewport.height);
    }
  }

  async goto(url) {
    this.url = url;
    const scale = this.viewport.deviceScaleFactor || 1;
    if (this.drive && this.drive.scale !== scale) await this.close();
    if (!this.drive) this.drive = await this.browser.driver(scale);
    const { session } = this.drive;
    await session.switchToTop();
    this.browser.server.preload = this.prepare;
    this.framed = scale > 1;
    if (this.framed) {
      await session.windowRect({ width: 900, height: 900 });
      await session.navigate(this.browser.server.frame(url, this.viewport.width, this.viewport.height));
      await session.switchToFrame(0);
    } else {
      await this.browser.fitWindow(this.drive, this.viewport);
      await session.navigate(url);
    }
  }

  reload() {
    return this.goto(this.url);
  }

  evaluate(fn, ...args) {
    return evaluateIn(this.drive.session, fn, args, (errors) => this.report(errors));
  }

  async $eval(selector, fn) {
    return this.evaluate(new Function('selector', `return (${fn})(document.querySelector(selector));`),
      selector);
  }

  async waitForFunction(predicate, { timeout = 30000, polling = 50 } = {}, arg = undefined) {
    const found = await this.evaluate((source, value, limit, every) => new Promise((resolve) => {
      // eslint-disable-next-line no-new-func
      const test = new Function(`return (${source}).apply(null, arguments);`);
      const start = Date.now();
      const poll = async () => {
        const result = await test(value);
        if (result) resolve({ result });
        else if (Date.now() - start > limit) resolve(null);
        else setTimeout(poll, every);
      };
      poll();
    }), String(predicate), arg === undefined ? null : arg, timeout, polling);
    if (!found) throw new Error(`Waiting failed: ${timeout}ms exceeded`);
    return found.result;
  }

  async click(selector) {
    await this.drive.session.click({ element: await this.drive.session.findElement(selector) });
  }

  async tap(selector) {
    await this.drive.session.click({ element: await this.drive.session.findElement(selector) }, 'touch');
  }

  async setOfflineMode(on) {
    this.browser.server.offline = on;
  }

  // Collects the last errors and leaves the page (its sound stops with it).
  async close() {
    if (!this.drive) return;
    const { session } = this.drive;
    await this.evaluate(() => true).catch(() => {});
    await session.switchToTop().catch(() => {});
    await session.navigate('about:blank').catch(() => {});
    this.drive = null;
    this.framed = false;
  }
}

// MiniBrowser on a private display, in the shape of a puppeteer Browser; `server` is the
// test's browser.mjs server.
export async function launchWebKit(server) {
  const xvfb = await startXvfb();
  const drivers = new Map();  // scale -> { scale, session, stop }
  const browser = {
    server,
    async driver(scale) {
      if (!drivers.has(scale)) {
        drivers.set(scale, startDriver(xvfb.display, scale).then((d) => ({ scale, ...d })));
      }
      return drivers.get(scale);
    },
    // Sizes the window so that its viewport is `viewport` (the window's chrome measured).
    async fitWindow(drive, viewport) {
      const { session } = drive;
      let rect = await session.windowRect({ width: viewport.width + 40, height: viewport.height + 80 });
      for (let tries = 0; tries < 3; ++tries) {
        await new Promise((resolve) => setTimeout(resolve, RESIZE_SETTLE_MS));
        const inner = await session.execute('return [innerWidth, innerHeight]');
        if (inner[0] === viewport.width && inner[1] === viewport.height) return;
        rect = await session.windowRect({ width: rect.width + viewport.width - inner[0],
          height: rect.height + viewport.height - inner[1] });
      }
    },
    async newPage() {
      return new WebKitPage(browser);
    },
  };
  const close = async () => {
    for (const drive of drivers.values()) await (await drive.catch(() => null))?.stop();
    drivers.clear();
    server.preload = null;
    xvfb.stop();
  };
  return { browser, close };
}
