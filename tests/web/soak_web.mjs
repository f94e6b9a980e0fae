// The page left running in a browser for a long time (tools/soak.sh --web):
//   node tests/web/soak_web.mjs WEB_DIR MINUTES [chromium|firefox]...
// One run per browser (Chromium by default), the info overlay toggled at every whole minute.
// After the first minute the JS heap (Chromium; after a garbage collection) and the resident
// memory of all the browser's processes are noted; at the end they must have grown by no more
// than 5 MB, the intro must have stepped 60 frames per second of page time (within 1 %) since
// then, its sound node must never have run dry, and ESC must still end the run with 27.
// Ends with "soak web: all checks passed" or "soak web: FAILED".
import { readFileSync } from 'node:fs';
import { launch, openAndStart, serve, waitInPage } from './browser.mjs';
import { processTree } from './webkit.mjs';

const [webDir, minutesArg, ...engineArgs] = process.argv.slice(2);
const minutes = Number(minutesArg);
const engines = engineArgs.length ? engineArgs : ['chromium'];
if (!webDir || !Number.isInteger(minutes) || minutes < 2 ||
    engines.some((e) => e !== 'chromium' && e !== 'firefox')) {
  console.error('usage: node tests/web/soak_web.mjs WEB_DIR MINUTES(>=2) [chromium|firefox]...');
  process.exit(2);
}

const GROWTH_LIMIT_MB = 5;
const RATE = 60;
const RATE_TOLERANCE = 0.01;
const MINUTE_MS = 60000;

let failed = 0;
function verdict(ok, name, detail) {
  if (!ok) ++failed;
  console.log(`${ok ? 'PASS' : 'FAIL'}  ${name}: ${detail}`);
}

const mb = (bytes) => bytes / (1024 * 1024);

// Resident memory of the browser and every process it started, in bytes.
function residentBytes(pid) {
  let total = 0;
  for (const p of [pid, ...processTree(pid)]) {
    try {
      const found = /^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/status`, 'utf8'));
      if (found) total += Number(found[1]) * 1024;
    } catch {
      // ended meanwhile
    }
  }
  return total;
}

// What the page and the browser hold now: the JS heap after a garbage collection (Chromium
// only: Firefox gives automation no heap figure), the resident memory, the intro's steps,
// the page's clock and the sound gaps.
async function sample(browser, page, cdp) {
  let heap = null;
  if (cdp) {
    await cdp.send('HeapProfiler.collectGarbage');
    heap = (await cdp.send('Runtime.getHeapUsage')).usedSize;
  }
  const state = await page.evaluate(() => ({ steps: window.tessalyTest.sceneFrames(),
    now: performance.now(), gaps: window.tessalyTest.soundGaps }));
  return { heap, resident: residentBytes(browser.process().pid), ...state };
}

async function soak(engine, server) {
  console.log(`== soak web: ${engine}, ${minutes} min`);
  const { browser, close } = await launch(engine);
  try {
    const { page, errors } = await openAndStart(browser, server.url);
    const cdp = engine === 'chromium' ? await page.createCDPSession() : null;
    const started = Date.now();
    let first = null;
    for (let minute = 1; minute <= minutes; ++minute) {
      await new Promise((resolve) => setTimeout(resolve, started + minute * MINUTE_MS - Date.now()));
      const now = await sample(browser, page, cdp);
      if (minute === 1) first = now;
      console.log(`  ${minute} min: ${now.heap === null ? '' : `heap ${mb(now.heap).toFixed(2)} MB, `}` +
        `resident ${mb(now.resident).toFixed(1)} MB, ${now.steps} steps, ${now.gaps} sound gaps`);
      if (minute === minutes) {
        const seconds = (now.now - first.now) / 1000;
        const rate = (now.steps - first.steps) / seconds;
        verdict(Math.abs(rate - RATE) <= RATE * RATE_TOLERANCE, `${engine}: 60 steps a second`,
          `${rate.toFixed(2)} over the last ${seconds.toFixed(0)} s of page time (limit ±1 %)`);
        if (now.heap === null) {
          console.log(`note  ${engine}: the JS heap is not asked (no heap figure for automation)`);
        } else {
          const grown = mb(now.heap - first.heap);
          verdict(grown <= GROWTH_LIMIT_MB, `${engine}: JS heap flat`,
            `${mb(first.heap).toFixed(2)} -> ${mb(now.heap).toFixed(2)} MB (${grown >= 0 ? '+' : ''}` +
            `${grown.toFixed(2)}, limit +${GROWTH_LIMIT_MB})`);
        }
        const grown = mb(now.resident - first.resident);
        verdict(grown <= GROWTH_LIMIT_MB, `${engine}: resident memory flat`,
          `${mb(first.resident).toFixed(1)} -> ${mb(now.resident).toFixed(1)} MB ` +
          `(${grown >= 0 ? '+' : ''}${grown.toFixed(1)}, limit +${GROWTH_LIMIT_MB})`);
        verdict(now.gaps === 0, `${engine}: no sound gaps`, `${now.gaps}`);
      } else {
        await page.keyboard.press(' ');
      }
    }
    await page.keyboard.press('Escape');
    await waitInPage(page, () => window.tessalyTest.exitCode !== null, 'the run did not end', 60000);
    const code = await page.evaluate(() => window.tessalyTest.exitCode);
    verdict(code === 27, `${engine}: ESC ends the run`, `exit code ${code}`);
    verdict(errors.length === 0, `${engine}: no errors in the page`, errors.join('; ') || 'none');
  } finally {
    await close();
  }
}

let server = null;
try {
  server = await serve(webDir);
  for (const engine of engines) {
    try {
      await soak(engine, server);
    } catch (error) {
      verdict(false, engine, error.message);
    }
  }
} catch (error) {
  verdict(false, 'soak web', error.message);
} finally {
  if (server) server.stop();
}
console.log(failed === 0 ? 'soak web: all checks passed' : 'soak web: FAILED');
process.exit(failed === 0 ? 0 : 1);
