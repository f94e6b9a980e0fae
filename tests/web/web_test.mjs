// The intro's page in headless Chromium, against the deterministic capture of the same run:
//   node tests/web/web_test.mjs WEB_DIR CAPTURE_EXE
// WEB_DIR is build/web (tools/build-web.sh), CAPTURE_EXE build/release/tessaly-capture. Checks
// that a click starts the intro, that frames come at about 60 per second (also under a
// simulated 144 Hz requestAnimationFrame), that the picture held by PAUSE is the frame
// tessaly-capture renders, that the first seconds of sound are the capture's WAV, that SPACE
// opens the overlay, that ESC ends the run with 27, a click runs it again and a click on the
// picture ends it, that -nos runs without sound, -nok ignores keys and mouse and -h shows the
// help box, and that a browser without WebAudio or WebAssembly gets a clear word. Ends with
// "web: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launch, openAndStart, serve, waitInPage } from './browser.mjs';

const [webDir, captureExe] = process.argv.slice(2);
if (!webDir || !captureExe) {
  console.error('usage: node tests/web/web_test.mjs WEB_DIR CAPTURE_EXE');
  process.exit(2);
}

// Loose bounds: the machine is shared, only "about 60" is checked.
const KEEP_UP = 0.85;  // of the animation frames, up to 60 per second
const MAX_RATE = 66;
const SIMULATED_RAF_HZ = 144;
const RATE_WINDOW_MS = 2000;
const SOUND_SECONDS = 3;  // past the first refill of a half that already played

let passed = 0;
let failed = 0;
async function check(name, body) {
  try {
    const detail = await body();
    ++passed;
    console.log(`ok   ${name}${detail ? `: ${detail}` : ''}`);
  } catch (error) {
    ++failed;
    console.log(`FAIL ${name}: ${error.message}`);
  }
}
function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// Frames shown per second over a window of page time, and the animation frames seen meanwhile.
function measureRate(page) {
  return page.evaluate((windowMs) => new Promise((resolve) => {
    let animationFrames = 0;
    const count = () => {
      ++animationFrames;
      if (!done) requestAnimationFrame(count);
    };
    let done = false;
    requestAnimationFrame(count);
    const presents = window.tessalyTest.presents;
    const start = performance.now();
    setTimeout(() => {
      done = true;
      const seconds = (performance.now() - start) / 1000;
      resolve({
        fps: (window.tessalyTest.presents - presents) / seconds,
        rafHz: animationFrames / seconds,
      });
    }, windowMs);
  }), RATE_WINDOW_MS);
}

// requestAnimationFrame on a simulated monitor of `hz`: a timer delivers the animation frames,
// each with a timestamp 1/hz s after the last, so the page sees exactly that rate however busy
// the machine is. window.simulatedRaf counts the frames and holds the simulated time.
function simulateRafHz(hz) {
  const waiting = [];
  const simulated = (window.simulatedRaf = { now: performance.now(), frames: 0 });
  window.requestAnimationFrame = (callback) => waiting.push(callback);
  setInterval(() => {
    simulated.now += 1000 / hz;
    ++simulated.frames;
    for (const callback of waiting.splice(0)) callback(simulated.now);
  }, 1000 / hz);
}

// Frames shown per simulated second, and the simulated monitor's rate, over a window of
// simulated time (however long a busy machine takes to get through it).
async function measureSimulatedRate(page) {
  const look = () => page.evaluate(() => ({ presents: window.tessalyTest.presents,
    now: window.simulatedRaf.now, frames: window.simulatedRaf.frames }));
  const before = await look();
  await waitInPage(page, (end) => window.simulatedRaf.now >= end, 'simulated time stood still',
    60000, before.now + RATE_WINDOW_MS);
  const after = await look();
  const seconds = (after.now - before.now) / 1000;
  return { fps: (after.presents - before.presents) / seconds,
    rafHz: (after.frames - before.frames) / seconds };
}

function wavData(file) {
  const bytes = readFileSync(file);
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('ascii', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'data') return bytes.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

const work = mkdtempSync(path.join(tmpdir(), 'tessaly-web-test-'));
let server = null;
let close = null;
try {
  server = await serve(webDir);
  const launched = await launch();
  close = launched.close;
  const { browser } = launched;
  const soundBytes = SOUND_SECONDS * 44100 * 2;  // the intro's 16-bit mono at 44100 Hz
  let held = null;  // { frame, rgba (base64), width, height } while PAUSE held the picture
  let sound = null;
  const { page, errors } = await openAndStart(browser, server.url, (bytes) => {
    window.tessalyTest = { recordAudioBytes: bytes };
  }, soundBytes);

  await check('frames at about 60 per second', async () => {
    // A busy machine slows requestAnimationFrame itself: the page must keep up with it, up to
    // 60 per second, and never go faster.
    const { fps, rafHz } = await measureRate(page);
    const detail = `${fps.toFixed(1)} frames/s at ${rafHz.toFixed(0)} Hz requestAnimationFrame`;
    expect(fps >= KEEP_UP * Math.min(60, rafHz) && fps <= MAX_RATE, detail);
    return detail;
  });

  await check('PAUSE holds the picture, PAUSE again resumes', async () => {
    await page.keyboard.press('Pause');
    // Held: frames are still shown, the scene stands still.
    const look = () => page.evaluate(() => ({ frame: window.tessalyTest.sceneFrames(),
      presents: window.tessalyTest.presents }));
    let before = await look();
    for (let tries = 0; ; ++tries) {
      await new Promise((resolve) => setTimeout(resolve, 250));
      const after = await look();
      if (after.frame === before.frame && after.presents > before.presents + 5) break;
      expect(tries < 40, 'the scene did not stand still');
      before = after;
    }
    held = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      let text = '';
      for (let i = 0; i < data.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      }
      return { frame: window.tessalyTest.sceneFrames(), rgba: btoa(text), width: canvas.width,
        height: canvas.height };
    });
    expect(held.frame === before.frame, 'the scene moved while paused');
    await page.keyboard.press('Pause');
    await waitInPage(page, (frame) => window.tessalyTest.sceneFrames() > frame + 2,
      'the scene did not resume', 10000, held.frame);
    return `held at scene frame ${held.frame}`;
  });

  await check('the first seconds of sound are recorded', async () => {
    await waitInPage(page, (bytes) => window.tessalyTest.audioLength >= bytes,
      'the audio node did not play enough sound', 30000, soundBytes);
    const played = await page.evaluate(() => {
      const t = window.tessalyTest;
      let text = '';
      for (let i = 0; i < t.audioLength; i += 0x8000) {
        text += String.fromCharCode.apply(null, t.audio.subarray(i, Math.min(i + 0x8000, t.audioLength)));
      }
      return { format: t.audioFormat, bytes: btoa(text) };
    });
    expect(played.format.rate === 44100 && played.format.channels === 1 &&
      played.format.bits === 16, `sound buffer format ${JSON.stringify(played.format)}`);
    sound = Buffer.from(played.bytes, 'base64');
    expect(sound.some((b) => b !== 0), 'only silence was played');
    return `${sound.length} bytes`;
  });

  await check('SPACE opens the info overlay', async () => {
    await page.keyboard.press('Space');
    await waitInPage(page, () => window.tessalyTest.overlayEnabled() === 1,
      'the overlay did not open', 10000);
  });

  await check('ESC fades out and ends the run with 27', async () => {
    await page.keyboard.press('Escape');
    await waitInPage(page, () => window.tessalyTest.exitCode !== null, 'the run did not end', 60000);
    const code = await page.evaluate(() => window.tessalyTest.exitCode);
    expect(code === 27, `exit code ${code}`);
    const text = await page.$eval('#notice', (n) => (n.classList.contains('hidden') ? '' : n.textContent));
    expect(/ended/.test(text), `the page says "${text}"`);
  });

  await check('a click after the end runs the intro again', async () => {
    await page.mouse.click(300, 300);
    await waitInPage(page, () => window.tessalyTest.runs === 2 && window.tessalyTest.presents > 10,
      'no second run');
    // The starting click is not a mouse-button release for the intro: it keeps running.
    const frame = await page.evaluate(() => window.tessalyTest.sceneFrames());
    await waitInPage(page, (f) => window.tessalyTest.sceneFrames() > f + 30 &&
      window.tessalyTest.exitCode === null, 'the second run did not go on', 10000, frame);
  });

  await check('a mouse click on the picture fades out and ends the run', async () => {
    await page.mouse.click(300, 300);
    await waitInPage(page, () => window.tessalyTest.exitCode !== null, 'the run did not end', 60000);
  });

  await check('no errors in the page', async () => {
    expect(errors.length === 0, errors.join('; '));
  });
  await page.close();

  await check(`60 frames per second with a ${SIMULATED_RAF_HZ} Hz requestAnimationFrame`,
    async () => {
      const fast = await openAndStart(browser, server.url, simulateRafHz, SIMULATED_RAF_HZ);
      const { fps, rafHz } = await measureSimulatedRate(fast.page);
      await fast.page.close();
      expect(Math.abs(fps - 60) <= 3, `${fps.toFixed(1)} frames per simulated second`);
      return `${fps.toFixed(1)} frames per second of ${rafHz.toFixed(0)} Hz animation frames`;
    });

  await check('-nos: the picture without sound', async () => {
    const quiet = await openAndStart(browser, `${server.url}?-nos`, (bytes) => {
      window.tessalyTest = { recordAudioBytes: bytes };
    }, soundBytes);
    await waitInPage(quiet.page, () => window.tessalyTest.sceneFrames() > 30, 'no frames', 10000);
    const state = await quiet.page.evaluate(() => ({
      format: window.tessalyTest.audioFormat, played: window.tessalyTest.audioLength }));
    await quiet.page.close();
    expect(state.format === null && state.played === 0, `sound with -nos: ${JSON.stringify(state)}`);
  });

  await check('-nok: ESC, SPACE and mouse clicks change nothing', async () => {
    const locked = await openAndStart(browser, `${server.url}?-nok`);
    await locked.page.keyboard.press('Escape');
    await locked.page.keyboard.press('Space');
    await locked.page.mouse.click(300, 300);
    const frame = await locked.page.evaluate(() => window.tessalyTest.sceneFrames());
    await waitInPage(locked.page, (f) => window.tessalyTest.sceneFrames() > f + 60, 'no frames',
      20000, frame);
    const state = await locked.page.evaluate(() => ({ exit: window.tessalyTest.exitCode,
      overlay: window.tessalyTest.overlayEnabled() }));
    await locked.page.close();
    expect(state.exit === null && state.overlay === 0, `with -nok: ${JSON.stringify(state)}`);
  });

  await check('-h: the help box, and OK ends the run with 0', async () => {
    const help = await browser.newPage();
    await help.goto(`${server.url}?-h`, { waitUntil: 'load' });
    await waitInPage(help, () => /Click anywhere/.test(document.getElementById('notice').textContent),
      'the page did not offer a start');
    await help.mouse.click(300, 300);
    await waitInPage(help, () => !document.getElementById('box').classList.contains('hidden'),
      'no help box');
    const text = await help.$eval('#box', (box) => box.textContent);
    await help.click('#box button');
    await waitInPage(help, () => window.tessalyTest.exitCode !== null, 'the run did not end');
    const code = await help.evaluate(() => window.tessalyTest.exitCode);
    await help.close();
    expect(/TESSALY iNTRO LOADER/.test(text) && /-nos     Disable sound/.test(text),
      `the box says "${text}"`);
    expect(code === 0, `exit code ${code}`);
  });

  await check('without WebAudio: the picture, and a note that there is no sound', async () => {
    const mute = await openAndStart(browser, server.url, () => {
      delete window.AudioContext;
      delete window.webkitAudioContext;
    });
    await waitInPage(mute.page, () => window.tessalyTest.sceneFrames() > 30, 'no frames', 10000);
    const note = await mute.page.$eval('#sound', (n) => (n.classList.contains('hidden') ? '' : n.textContent));
    await mute.page.close();
    expect(/No sound/.test(note), `the page says "${note}"`);
  });

  await check('without WebAssembly the page says so', async () => {
    const bare = await browser.newPage();
    await bare.evaluateOnNewDocument(() => delete window.WebAssembly);
    await bare.goto(server.url, { waitUntil: 'load' });
    const text = await bare.$eval('#notice', (n) => n.textContent);
    await bare.close();
    expect(/needs WebAssembly/.test(text), `the page says "${text}"`);
  });

  // The same run, rendered deterministically.
  const wav = path.join(work, 'capture.wav');
  const frames = Math.max(held ? held.frame : 0, SOUND_SECONDS * 60 + 30);
  let captured = false;
  await check('tessaly-capture renders the same run', async () => {
    execFileSync(captureExe, ['--frames', String(frames), '--png', String(held ? held.frame : 1),
      '--out', work, '--wav', wav], { stdio: ['ignore', 'ignore', 'inherit'] });
    captured = true;
  });

  await check('the picture held by PAUSE is the capture\'s frame, pixel for pixel', async () => {
    expect(held, 'no picture was held');
    expect(captured, 'no capture to compare with');
    const png = readFileSync(path.join(work, `frame-${String(held.frame).padStart(6, '0')}.png`));
    const page2 = await browser.newPage();
    const result = await page2.evaluate(async (pngBase64, rgbaBase64, width, height) => {
      const blob = await (await fetch(`data:image/png;base64,${pngBase64}`)).blob();
      const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none',
        premultiplyAlpha: 'none' });
      if (bitmap.width !== width || bitmap.height !== height) {
        return `capture ${bitmap.width}x${bitmap.height}, canvas ${width}x${height}`;
      }
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      const expected = context.getImageData(0, 0, width, height).data;
      const shown = Uint8Array.from(atob(rgbaBase64), (c) => c.charCodeAt(0));
      let differing = 0;
      let first = -1;
      for (let i = 0; i < expected.length; i += 4) {
        if (expected[i] !== shown[i] || expected[i + 1] !== shown[i + 1] ||
            expected[i + 2] !== shown[i + 2]) {
          if (first < 0) first = i / 4;
          ++differing;
        }
      }
      return differing === 0 ? '' :
        `${differing} pixels differ, the first at (${first % width}, ${Math.floor(first / width)})`;
    }, png.toString('base64'), held.rgba, held.width, held.height);
    await page2.close();
    expect(result === '', result);
    return `frame ${held.frame}, ${held.width}x${held.height}`;
  });

  await check(`the first ${SOUND_SECONDS} s of sound are the capture's WAV, sample for sample`,
    async () => {
      expect(sound, 'no sound was recorded');
      expect(captured, 'no capture to compare with');
      const expected = wavData(wav).subarray(0, sound.length);
      expect(expected.length === sound.length, `the capture has only ${expected.length} bytes`);
      const at = firstDifference(sound, expected);
      expect(at < 0, `the bytes differ from byte ${at} (frame ${Math.floor(at / 2)}) on`);
    });
} catch (error) {
  ++failed;
  console.log(`FAIL ${error.message}`);
} finally {
  if (close) await close().catch((error) => console.log(`browser close: ${error.message}`));
  if (server) server.stop();
  rmSync(work, { recursive: true, force: true });
}
console.log(`web: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
