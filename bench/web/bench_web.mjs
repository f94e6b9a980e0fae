// The page's figures, written as Google Benchmark JSON for tessaly-bench-report:
//   node bench/web/bench_web.mjs WEB_DIR OUT.json
// BM_WebWasmGzipped: tessaly.wasm gzipped (wasm_gzip_kb), beside its plain size (wasm_kb).
// BM_WebClickToFirstFrame: from the click that starts a run to its first frame on the canvas
// in headless Chromium (first_frame_ms, the median of several runs, each in a fresh page whose
// program is already compiled), beside the time between two frames of the running intro
// (frame_ms), both measured in this run.
// BM_WebSoundGaps: the times the sound ran dry in 20 s of the intro with its music in headless
// Chromium under DevTools CPU throttling x4: from the AudioWorklet (worklet_gaps) beside the
// ScriptProcessorNode that plays where there is none (script_processor_gaps).
import { readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch, serve, waitInPage } from '../../tests/web/browser.mjs';

const RUNS = 5;
const GAP_SECONDS = 20;
const THROTTLE = 4;
const [webDir, outFile] = process.argv.slice(2);
if (!webDir || !outFile) {
  console.error('usage: node bench/web/bench_web.mjs WEB_DIR OUT.json');
  process.exit(2);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function entry(name, ms, fields) {
  const ns = ms * 1e6;
  return { name, run_name: name, run_type: 'iteration', repetitions: 1, iterations: 1,
    real_time: ns, cpu_time: ns, time_unit: 'ns', ...fields };
}

const wasm = readFileSync(path.join(webDir, 'tessaly.wasm'));
const benchmarks = [entry('BM_WebWasmGzipped', 0, {
  wasm_gzip_kb: gzipSync(wasm, { level: 9 }).length / 1024, wasm_kb: wasm.length / 1024 })];

const server = await serve(webDir);
const { browser, close } = await launch();
try {
  const firstFrames = [];
  const frameTimes = [];
  for (let i = 0; i < RUNS; ++i) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 600 });
    await page.goto(`${server.url}?-nos`, { waitUntil: 'load' });
    await waitInPage(page, () => window.tessalyTest && window.tessalyTest.compiled,
      'the program was not compiled');
    await page.mouse.click(300, 300);
    await waitInPage(page, () => window.tessalyTest.presents > 60, 'the intro did not run');
    const t = await page.evaluate(() => new Promise((resolve) => {
      const test = window.tessalyTest;
      const presents = test.presents;
      const start = performance.now();
      setTimeout(() => resolve({ first: test.firstFrameAt - test.clickAt,
        frame: (performance.now() - start) / (test.presents - presents) }), 1000);
    }));
    firstFrames.push(t.first);
    frameTimes.push(t.frame);
    await page.close();
  }
  const first = median(firstFrames);
  benchmarks.push(entry('BM_WebClickToFirstFrame', first, {
    first_frame_ms: first, frame_ms: median(frameTimes) }));
  console.log(`click to first frame: ${firstFrames.map((v) => v.toFixed(1)).join(', ')} ms`);

  const gaps = {};
  for (const node of ['worklet', 'script']) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 600 });
    await page.evaluateOnNewDocument((fallback) => {
      window.tessalyTest = { recordAudioBytes: 2 };  // to see the sound start
      if (fallback) delete window.AudioWorkletNode;
    }, node === 'script');
    await page.goto(server.url, { waitUntil: 'load' });
    await waitInPage(page, () => window.tessalyTest && window.tessalyTest.compiled,
      'the program was not compiled');
    await page.emulateCPUThrottling(THROTTLE);
    await page.mouse.click(300, 300);
    await waitInPage(page, (n) => window.tessalyTest.audioNode === n &&
      window.tessalyTest.audioLength > 0, `no sound from the ${node} node`, 60000, node);
    await new Promise((resolve) => setTimeout(resolve, GAP_SECONDS * 1000));
    gaps[node] = await page.evaluate(() => window.tessalyTest.soundGaps);
    await page.emulateCPUThrottling(1);
    await page.close();
  }
  benchmarks.push(entry('BM_WebSoundGaps', 0, { worklet_gaps: gaps.worklet,
    script_processor_gaps: gaps.script }));
  console.log(`sound gaps in ${GAP_SECONDS} s at CPU throttling x${THROTTLE}: ` +
    `AudioWorklet ${gaps.worklet}, ScriptProcessorNode ${gaps.script}`);
} finally {
  await close();
  server.stop();
}

const context = { date: new Date().toISOString(), host_name: os.hostname(),
  num_cpus: os.cpus().length, mhz_per_cpu: os.cpus()[0] ? os.cpus()[0].speed : 0,
  load_avg: os.loadavg(), library_build_type: 'release' };
writeFileSync(outFile, JSON.stringify({ context, benchmarks }, null, 2));
console.log(`wasm ${benchmarks[0].wasm_kb.toFixed(1)} KB, gzipped ${benchmarks[0].wasm_gzip_kb.toFixed(1)} KB`);
