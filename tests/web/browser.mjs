// What the browser test, the web benchmark and the soak share: the page served on 127.0.0.1
// by a server of their own, headless Chromium (over CDP) or Firefox (over WebDriver BiDi)
// driven by puppeteer-core, WebKit (webkit.mjs, over classic WebDriver) behind the same
// calls, and the start of a run with a click.
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { launchWebKit } from './webkit.mjs';

const CHROMIUM_CANDIDATES = ['/usr/bin/chromium-headless-shell', '/usr/bin/chromium'];
const FIREFOX_CANDIDATES = ['/usr/bin/firefox-esr', '/usr/bin/firefox'];

export function findFirefox() {
  const chosen = process.env.TESSALY_FIREFOX || FIREFOX_CANDIDATES.find((p) => existsSync(p));
  if (!chosen || !existsSync(chosen)) {
    throw new Error('no Firefox found (install firefox-esr, or set TESSALY_FIREFOX)');
  }
  return chosen;
}

export function findChromium() {
  const chosen = process.env.TESSALY_CHROMIUM || CHROMIUM_CANDIDATES.find((p) => existsSync(p));
  if (!chosen || !existsSync(chosen)) {
    throw new Error('no Chromium found (install chromium-headless-shell, or set TESSALY_CHROMIUM)');
  }
  return chosen;
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json', '.png': 'image/png',
  '.json': 'application/json' };
// What WebKit's pages load first when `preload` is set (classic WebDriver cannot run a script
// before the page's own): handlers that collect the page's errors, then __preload.js, the
// script the test wants run before the page's scripts, fetched afresh for each page.
const PRELOAD_TAGS = '<script>window.__pageErrors = [];' +
  'addEventListener("error", (e) => __pageErrors.push(e.message || String(e.error)));' +
  'addEventListener("unhandledrejection", (e) => __pageErrors.push(' +
  '`unhandled rejection: ${e.reason && e.reason.message || e.reason}`));</script>' +
  '<script src="__preload.js"></script>';

// Serves `dir` on 127.0.0.1 at a free port. Resolves to { url, stop, offline, preload, frame }:
// `offline = true` closes every connection unanswered (the network switched off);
// `preload` (a script's text; null by default) puts PRELOAD_TAGS at the top of every
// index.html served and serves itself as __preload.js; __frame.html?w=W&h=H&src=URL is a page
// holding URL in an iframe of WxH CSS pixels at its top left corner.
export async function serve(dir) {
  if (!existsSync(path.join(dir, 'index.html'))) {
    throw new Error(`${dir}/index.html is missing (tools/build-web.sh builds it)`);
  }
  const root = path.resolve(dir);
  const state = { offline: false, preload: null };
  const server = http.createServer((request, response) => {
    if (state.offline) {
      request.socket.destroy();
      return;
    }
    const url = new URL(request.url, 'http://127.0.0.1');
    const send = (status, type, body) => {
      response.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-cache' });
      response.end(request.method === 'HEAD' ? undefined : body);
    };
    if (url.pathname === '/__preload.js') {
      send(200, TYPES['.js'], state.preload || '');
      return;
    }
    if (url.pathname === '/__frame.html') {
      const [w, h] = [Number(url.searchParams.get('w')), Number(url.searchParams.get('h'))];
      const src = url.searchParams.get('src').replace(/"/g, '&quot;');
      send(200, TYPES['.html'], '<!DOCTYPE html><html><body style="margin:0;background:#333">' +
        `<iframe src="${src}" style="border:0;display:block;width:${w}px;height:${h}px">` +
        '</iframe></body></html>');
      return;
    }
    let file = path.join(root, decodeURIComponent(url.pathname));
    if (!file.startsWith(root)) {
      send(403, 'text/plain', 'outside the page');
      return;
    }
    if (existsSync(file) && statSync(file).isDirectory()) file = path.join(file, 'index.html');
    if (!existsSync(file)) {
      send(404, 'text/plain', 'not found');
      return;
    }
    let body = readFileSync(file);
    if (state.preload !== null && path.basename(file) === 'index.html') {
      body = body.toString().replace(/<head>/i, `<head>${PRELOAD_TAGS}`);
    }
    send(200, TYPES[path.extname(file)] || 'application/octet-stream', body);
  });
  server.on('connection', (socket) => {
    if (state.offline) socket.destroy();
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    stop: () => {
      server.closeAllConnections();
      server.close();
    },
    get offline() { return state.offline; },
    set offline(on) {
      state.offline = on;
      if (on) server.closeAllConnections();
    },
    get preload() { return state.preload; },
    set preload(text) { state.preload = text; },
    frame: (src, width, height) => `http://127.0.0.1:${server.address().port}/__frame.html?` +
      `w=${width}&h=${height}&src=${encodeURIComponent(src)}`,
  };
}

// Headless Chromium (or, for 'firefox', Firefox; for 'webkit', WebKitGTK's MiniBrowser under
// Xvfb, which needs `server`, the page's serve()) with no network of its own and sound allowed
// without a gesture. Resolves to { browser, close }.
export async function launch(engine = 'chromium', { server = null } = {}) {
  if (engine === 'webkit') {
    if (!server) throw new Error('WebKit is driven through the test server: pass { server }');
    return launchWebKit(server);
  }
  const userDataDir = mkdtempSync(path.join(tmpdir(), `tessaly-${engine}-`));
  const browser = engine === 'firefox' ? await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: findFirefox(),
    headless: true,
    userDataDir,
    extraPrefsFirefox: {
      'media.autoplay.default': 0,  // allowed
      'media.autoplay.blocking_policy': 0,
      'network.captive-portal-service.enabled': false,
      'app.update.enabled': false,
      'browser.safebrowsing.update.enabled': false,
      'extensions.update.enabled': false,
      'datareporting.policy.dataSubmissionEnabled': false,
    },
  }) : await puppeteer.launch({
    executablePath: findChromium(),
    headless: 'shell',
    userDataDir,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required', '--window-size=1000,600'],
  });
  const close = async () => {
    await browser.close().catch(() => {});
    rmSync(userDataDir, { recursive: true, force: true });
  };
  return { browser, close };
}

// Polls `predicate` in the page until it returns a truthy value; throws `what` after `limitMs`.
export async function waitInPage(page, predicate, what, limitMs = 30000, arg = undefined) {
  try {
    return await page.waitForFunction(predicate, { timeout: limitMs, polling: 50 }, arg);
  } catch (error) {
    throw new Error(`${what} (${error.message.split('\n')[0]})`);
  }
}

// Opens the page (with `prepare(arg)` run before its scripts) and starts a run with a click,
// or with a tap where `viewport` has touch (puppeteer's viewport: width, height,
// deviceScaleFactor, isMobile, hasTouch, isLandscape; a 1000x600 desktop window by default).
export async function openAndStart(browser, url, prepare = null, arg = undefined,
  viewport = { width: 1000, height: 600 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (prepare) await page.evaluateOnNewDocument(prepare, arg);
  await page.goto(url, { waitUntil: 'load' });
  await startRun(page, viewport.hasTouch);
  return { page, errors };
}

// Starts a run on a page that offers one: a click, or a tap, on the picture's place.
export async function startRun(page, touch = false) {
  await waitInPage(page, () => /Click anywhere/.test(document.getElementById('notice').textContent),
    'the page did not offer a start');
  const box = await page.$eval('#stage', (stage) => {
    const r = stage.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  if (touch) await page.touchscreen.tap(box.x, box.y);
  else await page.mouse.click(box.x, box.y);
  await waitInPage(page, () => window.tessalyTest.presents > 0, 'no frame after the click');
}
