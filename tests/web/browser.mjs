// What the browser test and the web benchmark share: the page served on 127.0.0.1 by a
// python3 http.server of its own (stopped by its process id), headless Chromium driven by
// puppeteer-core, and the start of a run with a click.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const CHROMIUM_CANDIDATES = ['/usr/bin/chromium-headless-shell', '/usr/bin/chromium'];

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

// Headless Chromium with no network of its own and sound allowed without a gesture.
export async function launch() {
  const userDataDir = mkdtempSync(path.join(tmpdir(), 'tessaly-chromium-'));
  const browser = await puppeteer.launch({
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

// Opens the page (with `prepare(arg)` run before its scripts) and starts a run with a click.
export async function openAndStart(browser, url, prepare = null, arg = undefined) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 600 });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (prepare) await page.evaluateOnNewDocument(prepare, arg);
  await page.goto(url, { waitUntil: 'load' });
  await waitInPage(page, () => /Click anywhere/.test(document.getElementById('notice').textContent),
    'the page did not offer a start');
  await page.mouse.click(300, 300);
  await waitInPage(page, () => window.tessalyTest.presents > 0, 'no frame after the click');
  return { page, errors };
}
