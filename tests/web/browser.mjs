// What the browser test and the web benchmark share: the page served on 127.0.0.1 by a
// python3 http.server of its own (stopped by its process id), headless Chromium (over CDP) or
// Firefox (over WebDriver BiDi) driven by puppeteer-core, and the start of a run with a click.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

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

// Serves `dir` on 127.0.0.1 at a free port. Resolves to { url, stop }.
export function serve(dir) {
  if (!existsSync(path.join(dir, 'index.html'))) {
    return Promise.reject(new Error(`${dir}/index.html is missing (tools/build-web.sh builds it)`));
  }
  const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
    '--directory', dir], { stdio: ['ignore', 'pipe', 'pipe'] });
  const stop = () => {
    if (server.exitCode === null && server.signalCode === null) process.kill(server.pid, 'SIGTERM');
  };
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => {
      stop();
      reject(new Error(`the web server did not start: ${text}`));
    }, 15000);
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const found = /port (\d+)/.exec(text);
      if (found) {
        clearTimeout(timer);
        resolve({ url: `http://127.0.0.1:${found[1]}/`, stop });
      }
    });
    server.stderr.on('data', () => {});  // request log
    server.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the web server exited (${code}): ${text}`));
    });
  });
}

// Headless Chromium (or, for 'firefox', Firefox) with no network of its own and sound allowed
// without a gesture.
export async function launch(engine = 'chromium') {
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
