// The intro's page in headless Chromium, in Firefox and in WebKit, against the deterministic
// capture of the same run:
//   node tests/web/web_test.mjs WEB_DIR CAPTURE_EXE [chromium|firefox|webkit]...
// WEB_DIR is build/web (tools/build-web.sh), CAPTURE_EXE build/release/tessaly-capture; the
// browsers by default. Checks that a click starts the intro, that frames come at about 60 per
// second, and at 60 per second of page time when a simulated requestAnimationFrame paints at
// 144, 120 or 60 Hz and when it paints at only 30 or 20 Hz (checks/pace.mjs: frames owed are
// run, PAUSE and ESC's fade keep their pace), that the page hidden and shown again goes on
// where it stood, its sound and media session with it, that the picture held by PAUSE
// is the frame tessaly-capture renders, that the first seconds of sound are the capture's WAV
// (from the AudioWorklet, and from the ScriptProcessorNode where there is none), both as the
// page takes them from the sound buffer and as the listener hears them (a recorder beside the
// audio destination, checks/sound.mjs), that SPACE
// opens the overlay, that ESC ends the run with 27, a click runs it again and a click on the
// picture ends it, that the media keys' play and pause act as PAUSE, that -nos runs without
// sound, -nok ignores keys, buttons and mouse and -h shows the help box, and that a browser
// without WebAudio or WebAssembly gets a clear word. A phone (390x844 CSS pixels, 3 device
// pixels to one, touch) in portrait and landscape: the picture's scale, the Info, Pause and
// End buttons and a tap on the picture. Installable and offline: the manifest and its icons,
// and after the first visit the page runs with the network off.
// What Firefox and WebKit cannot be asked, and so is checked in Chromium only: whether the
// browser would offer to install the page (Page.getInstallabilityErrors, a Chromium DevTools
// question). How WebKit is asked the rest: webkit.mjs.
// Ends with "web: N passed, N failed (passed: chromium N, firefox N, webkit N, capture N)".
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launch, openAndStart, serve, startRun, waitInPage } from './browser.mjs';
import { fastPaint, hiddenAndShown, slowPaint } from './checks/pace.mjs';
import { compareAcrossGaps, compareWithCapture, heardSound, wavSamples } from './checks/sound.mjs';

const [webDir, captureExe, ...engineArgs] = process.argv.slice(2);
const ENGINES = ['chromium', 'firefox', 'webkit'];
const engines = engineArgs.length ? engineArgs : ENGINES;
if (!webDir || !captureExe || engines.some((e) => !ENGINES.includes(e))) {
  console.error('usage: node tests/web/web_test.mjs WEB_DIR CAPTURE_EXE [chromium|firefox|webkit]...');
  process.exit(2);
}

// Loose bounds: the machine is shared, only "about 60" is checked.
const KEEP_UP = 0.85;  // of the animation frames, up to 60 per second
const MAX_RATE = 66;
const FAST_PAINT_HZ = [60, 120, 144];  // simulated requestAnimationFrame rates
const SLOW_PAINT_HZ = [30, 20];
const RATE_WINDOW_MS = 2000;
const SOUND_SECONDS = 3;  // past the first refill of a half that already played
const PHONES = [  // a 390x844 phone, both ways round
  { name: 'portrait', viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true,
    hasTouch: true, isLandscape: false }, scale: 3 },
  { name: 'landscape', viewport: { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true,
    hasTouch: true, isLandscape: true }, scale: 4 },
];

let passed = 0;
let failed = 0;
const passedBy = {};  // checks passed, by the engine their name starts with
async function check(name, body) {
  try {
    const detail = await body();
    ++passed;
    const engine = ENGINES.find((e) => name.startsWith(`${e}: `)) || 'capture';
    passedBy[engine] = (passedBy[engine] || 0) + 1;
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


// Waits until PAUSE (pressed by `press`) holds the scene while frames are still shown, and
// returns the held picture: { frame, rgba (base64), width, height }.
async function holdPicture(page, press) {
  await press();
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
  const held = await page.evaluate(() => {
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
  return held;
}

async function expectResumes(page, frame) {
  await waitInPage(page, (f) => window.tessalyTest.sceneFrames() > f + 2,
    'the scene did not resume', 10000, frame);
}

// The first `bytes` bytes of sound the page's audio node played, once there are that many.
async function recordedSound(page, bytes) {
  await waitInPage(page, (n) => window.tessalyTest.audioLength >= n,
    'the audio node did not play enough sound', 30000, bytes);
  const played = await page.evaluate(() => {
    const t = window.tessalyTest;
    let text = '';
    for (let i = 0; i < t.audioLength; i += 0x8000) {
      text += String.fromCharCode.apply(null, t.audio.subarray(i, Math.min(i + 0x8000, t.audioLength)));
    }
    return { format: t.audioFormat, node: t.audioNode, bytes: btoa(text) };
  });
  expect(played.format.rate === 44100 && played.format.channels === 1 &&
    played.format.bits === 16, `sound buffer format ${JSON.stringify(played.format)}`);
  const sound = Buffer.from(played.bytes, 'base64');
  expect(sound.some((b) => b !== 0), 'only silence was played');
  return { sound, node: played.node };
}

// The fade takes its frames at the pace the page paints: in WebKit at 3 device pixels a pixel
// on a busy machine, minutes.
async function waitForExit(page) {
  await waitInPage(page, () => window.tessalyTest.exitCode !== null,
    'the run did not end', 240000);
  return page.evaluate(() => window.tessalyTest.exitCode);
}

const soundBytes = SOUND_SECONDS * 44100 * 2;  // the intro's 16-bit mono at 44100 Hz
const recordSound = (bytes) => {
  window.tessalyTest = { recordAudioBytes: bytes };
};
const holds = [];   // { label, frame, rgba, width, height }: pictures held by PAUSE
const work = mkdtempSync(path.join(tmpdir(), 'tessaly-web-test-'));
let heardCapture = null;  // the capture's first seconds of sound, rendered once when first asked

function soundCapture() {
  if (!heardCapture) {
    const wav = path.join(work, 'heard.wav');
    execFileSync(captureExe, ['--frames', String((SOUND_SECONDS + 2) * 60), '--out',
      path.join(work, 'heard'), '--wav', wav], { stdio: ['ignore', 'ignore', 'inherit'] });
    heardCapture = wavSamples(wavData(wav));
  }
  return heardCapture;
}

// Opens runs for the checks in checks/: (prepare, arg) => { page, errors, close }.
function opener(browser, url) {
  return async (prepare, arg) => {
    const { page, errors } = await openAndStart(browser, url, prepare, arg);
    return { page, errors, close: () => page.close() };
  };
}
const sounds = [];  // { label, sound }: the first seconds of sound

async function suite(engine, browser, server) {
  const tag = (name) => `${engine}: ${name}`;
  const { page, errors } = await openAndStart(browser, server.url, recordSound, soundBytes);

  await check(tag('frames at about 60 per second'), async () => {
    // A busy machine slows requestAnimationFrame itself: the page must keep up with it, up to
    // 60 per second, and never go faster.
    const { fps, rafHz } = await measureRate(page);
    const detail = `${fps.toFixed(1)} frames/s at ${rafHz.toFixed(0)} Hz requestAnimationFrame`;
    expect(fps >= KEEP_UP * Math.min(60, rafHz) && fps <= MAX_RATE, detail);
    return detail;
  });

  await check(tag('PAUSE holds the picture, PAUSE again resumes'), async () => {
    const held = await holdPicture(page, () => page.keyboard.press('Pause'));
    holds.push({ label: tag('PAUSE'), ...held });
    await page.keyboard.press('Pause');
    await expectResumes(page, held.frame);
    return `held at scene frame ${held.frame}`;
  });

  await check(tag('the first seconds of sound come from the AudioWorklet'), async () => {
    const { sound, node } = await recordedSound(page, soundBytes);
    expect(node === 'worklet', `the sound came from the ${node} node`);
    sounds.push({ label: tag('AudioWorklet'), sound });
    return `${sound.length} bytes`;
  });

  await check(tag('the media keys: pause holds the picture, play resumes'), async () => {
    const actions = await page.evaluate(() => Object.keys(window.tessalyTest.mediaActions).sort());
    expect(actions.join() === 'pause,play', `media actions: ${actions.join()}`);
    const title = await page.evaluate(() => navigator.mediaSession.metadata.title);
    expect(title === 'Tessaly Intro', `media title "${title}"`);
    const held = await holdPicture(page, () => page.evaluate(() => {
      window.tessalyTest.mediaActions.play();  // playing already: changes nothing
      window.tessalyTest.mediaActions.pause();
    }));
    await page.evaluate(() => window.tessalyTest.mediaActions.play());
    await expectResumes(page, held.frame);
  });

  await check(tag('SPACE opens the info overlay'), async () => {
    await page.keyboard.press(' ');
    await waitInPage(page, () => window.tessalyTest.overlayEnabled() === 1,
      'the overlay did not open', 10000);
  });

  await check(tag('ESC fades out and ends the run with 27'), async () => {
    await page.keyboard.press('Escape');
    const code = await waitForExit(page);
    expect(code === 27, `exit code ${code}`);
    const text = await page.$eval('#notice', (n) => (n.classList.contains('hidden') ? '' : n.textContent));
    expect(/ended/.test(text), `the page says "${text}"`);
  });

  await check(tag('a click after the end runs the intro again'), async () => {
    await page.mouse.click(300, 300);
    await waitInPage(page, () => window.tessalyTest.runs === 2 && window.tessalyTest.presents > 10,
      'no second run');
    // The starting click is not a mouse-button release for the intro: it keeps running.
    const frame = await page.evaluate(() => window.tessalyTest.sceneFrames());
    await waitInPage(page, (f) => window.tessalyTest.sceneFrames() > f + 30 &&
      window.tessalyTest.exitCode === null, 'the second run did not go on', 10000, frame);
  });

  await check(tag('a mouse click on the picture fades out and ends the run'), async () => {
    await page.mouse.click(300, 300);
    await waitForExit(page);
  });

  await check(tag('no errors in the page'), async () => {
    expect(errors.length === 0, errors.join('; '));
  });
  await page.close();

  for (const phone of PHONES) {
    await check(tag(`phone, ${phone.name}: ${phone.scale} device pixels a pixel, again when turned, the buttons, ` +
      `${phone.name === 'portrait' ? 'End' : 'a tap on the picture'} ends the run`), async () => {
      const { page: p, errors: e } = await openAndStart(browser, server.url, null, undefined,
        phone.viewport);
      const shown = await p.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        const s = document.getElementById('side').getBoundingClientRect();
        return { scale: window.tessalyTest.scale, ratio: window.devicePixelRatio, width: r.width,
          height: r.height, overlaps: r.right > s.left && r.bottom > s.top && s.right > r.left &&
            s.bottom > r.top, scrolls: document.documentElement.scrollHeight > window.innerHeight };
      });
      const detail = `${shown.width.toFixed(1)}x${shown.height.toFixed(1)} CSS px at ` +
        `${shown.ratio} device px each, ${shown.scale} device px a pixel`;
      expect(shown.ratio === 3 && shown.scale === phone.scale &&
        Math.abs(shown.width * 3 - 320 * phone.scale) < 0.5 &&
        Math.abs(shown.height * 3 - 240 * phone.scale) < 0.5, detail);
      expect(!shown.overlaps && !shown.scrolls, `the panel covers the picture or the page scrolls: ${JSON.stringify(shown)}`);
      // Turned the other way round and back: laid out again each time.
      const other = PHONES.find((q) => q !== phone);
      for (const [turned, scale] of [[other.viewport, other.scale], [phone.viewport, phone.scale]]) {
        await p.setViewport(turned);
        await waitInPage(p, (want) => window.tessalyTest.scale === want,
          `turned to ${turned.width}x${turned.height}, the scale did not become ${scale}`, 10000, scale);
      }

      // Held before the overlay opens: the capture it is compared with has none.
      await waitInPage(p, () => window.tessalyTest.sceneFrames() > 60, 'the intro did not run');
      const held = await holdPicture(p, () => p.tap('#key-pause'));
      holds.push({ label: tag(`phone ${phone.name}, the Pause button`), ...held });
      await p.tap('#key-pause');
      await expectResumes(p, held.frame);
      await p.tap('#key-space');
      await waitInPage(p, () => window.tessalyTest.overlayEnabled() === 1,
        'Info did not open the overlay', 10000);

      let code;
      if (phone.name === 'portrait') {
        await p.tap('#key-esc');
        code = await waitForExit(p);
        expect(code === 27, `End: exit code ${code}`);
      } else {
        const at = await p.$eval('#screen', (c) => {
          const r = c.getBoundingClientRect();
          return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
        });
        await p.touchscreen.tap(at.x, at.y);
        code = await waitForExit(p);
        expect(code === 0, `a tap on the picture: exit code ${code}`);
      }
      await p.close();
      expect(e.length === 0, `errors in the page: ${e.join('; ')}`);
      return detail;
    });
  }

  const open = opener(browser, server.url);
  for (const hz of FAST_PAINT_HZ) {
    await check(tag(`painting at ${hz} Hz: 60 frames per second, each drawn`),
      () => fastPaint({ open, hz }));
  }
  for (const hz of SLOW_PAINT_HZ) {
    await check(tag(`painting at ${hz} Hz: 360 frames in 6 s, PAUSE holds a frame, ESC's fade ` +
      'within 9.5 s'), async () => {
      const { detail, held } = await slowPaint({ open, hz });
      holds.push({ label: tag(`painting at ${hz} Hz, the Pause button`), ...held });
      return detail;
    });
  }
  await check(tag('hidden and shown again: the scene, the media session and the sound'),
    () => hiddenAndShown({ open }));

  await check(tag('without AudioWorklet the ScriptProcessorNode plays the same sound'), async () => {
    const old = await openAndStart(browser, server.url, (bytes) => {
      window.tessalyTest = { recordAudioBytes: bytes };
      delete window.AudioWorkletNode;
    }, soundBytes);
    const { sound, node } = await recordedSound(old.page, soundBytes);
    await old.page.close();
    expect(node === 'script', `the sound came from the ${node} node`);
    sounds.push({ label: tag('ScriptProcessorNode'), sound });
  });

  for (const [node, name] of [['worklet', 'AudioWorklet'], ['script', 'ScriptProcessorNode']]) {
    await check(tag(`the ${name}'s output, as heard, is the capture's sound sample for sample`),
      () => heardSound({ open: opener(browser, server.url), node, capture: soundCapture(),
        seconds: SOUND_SECONDS }));
  }

  await check(tag('-nos: the picture without sound'), async () => {
    const quiet = await openAndStart(browser, `${server.url}?-nos`, recordSound, soundBytes);
    await waitInPage(quiet.page, () => window.tessalyTest.sceneFrames() > 30, 'no frames', 10000);
    const state = await quiet.page.evaluate(() => ({
      format: window.tessalyTest.audioFormat, played: window.tessalyTest.audioLength }));
    await quiet.page.close();
    expect(state.format === null && state.played === 0, `sound with -nos: ${JSON.stringify(state)}`);
  });

  await check(tag('-nok: ESC, SPACE, the buttons and mouse clicks change nothing'), async () => {
    const locked = await openAndStart(browser, `${server.url}?-nok`);
    await locked.page.keyboard.press('Escape');
    await locked.page.keyboard.press(' ');
    for (const id of ['#key-space', '#key-pause', '#key-esc']) await locked.page.click(id);
    await locked.page.mouse.click(300, 300);
    const frame = await locked.page.evaluate(() => window.tessalyTest.sceneFrames());
    await waitInPage(locked.page, (f) => window.tessalyTest.sceneFrames() > f + 60,
      'no frames (paused?)', 20000, frame);
    const state = await locked.page.evaluate(() => ({ exit: window.tessalyTest.exitCode,
      overlay: window.tessalyTest.overlayEnabled() }));
    await locked.page.close();
    expect(state.exit === null && state.overlay === 0, `with -nok: ${JSON.stringify(state)}`);
  });

  await check(tag('-h: the help box, and OK ends the run with 0'), async () => {
    const help = await browser.newPage();
    await help.goto(`${server.url}?-h`, { waitUntil: 'load' });
    await startClickOnly(help);
    await waitInPage(help, () => !document.getElementById('box').classList.contains('hidden'),
      'no help box');
    const text = await help.$eval('#box', (box) => box.textContent);
    await help.click('#box button');
    const code = await waitForExit(help);
    await help.close();
    expect(/TESSALY iNTRO LOADER/.test(text) && /-nos     Disable sound/.test(text),
      `the box says "${text}"`);
    expect(code === 0, `exit code ${code}`);
  });

  await check(tag('without WebAudio: the picture, and a note that there is no sound'), async () => {
    const mute = await openAndStart(browser, server.url, () => {
      delete window.AudioContext;
      delete window.webkitAudioContext;
    });
    await waitInPage(mute.page, () => window.tessalyTest.sceneFrames() > 30, 'no frames', 10000);
    const note = await mute.page.$eval('#sound', (n) => (n.classList.contains('hidden') ? '' : n.textContent));
    await mute.page.close();
    expect(/No sound/.test(note), `the page says "${note}"`);
  });

  await check(tag('without WebAssembly the page says so'), async () => {
    const bare = await browser.newPage();
    await bare.evaluateOnNewDocument(() => delete window.WebAssembly);
    await bare.goto(server.url, { waitUntil: 'load' });
    const text = await bare.$eval('#notice', (n) => n.textContent);
    await bare.close();
    expect(/needs WebAssembly/.test(text), `the page says "${text}"`);
  });

  await check(tag('the manifest: name, fullscreen, black, icons of 192 and 512 pixels'), async () => {
    const p = await browser.newPage();
    await p.goto(server.url, { waitUntil: 'load' });
    const found = await p.evaluate(async () => {
      const link = document.querySelector('link[rel="manifest"]');
      const manifest = await (await fetch(link.href)).json();
      const icons = [];
      for (const icon of manifest.icons) {
        const bitmap = await createImageBitmap(await (await fetch(icon.src)).blob());
        icons.push(`${icon.sizes}=${bitmap.width}x${bitmap.height}`);
      }
      return { name: manifest.name, display: manifest.display,
        background: manifest.background_color, icons: icons.join(' ') };
    });
    let installable = '';
    if (engine === 'chromium') {
      const session = await p.createCDPSession();
      await waitInPage(p, () => window.tessalyTest.offlineReady, 'the service worker did not start');
      const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
      installable = installabilityErrors.map((e) => e.errorId).join(', ');
    }
    await p.close();
    expect(found.name === 'Tessaly Intro' && found.display === 'fullscreen' &&
      found.background === '#000000' && found.icons === '192x192=192x192 512x512=512x512',
    `manifest ${JSON.stringify(found)}`);
    expect(installable === '', `not installable: ${installable}`);
  });

  await check(tag('offline after the first visit: the page runs, PAUSE holds the capture frame'),
    async () => {
      const p = await browser.newPage();
      const e = [];
      p.on('pageerror', (error) => e.push(error.message));
      await p.setViewport({ width: 1000, height: 600 });
      await p.goto(`${server.url}?-nos`, { waitUntil: 'load' });
      // A first visit: what the checks before left registered and cached is dropped (WebKit's
      // automation sessions have been seen to empty the cache of an older registration).
      await p.evaluate(async () => {
        for (const r of await navigator.serviceWorker.getRegistrations()) await r.unregister();
        for (const key of await caches.keys()) await caches.delete(key);
      });
      await p.goto(`${server.url}?-nos`, { waitUntil: 'load' });
      await waitInPage(p, () => window.tessalyTest.offlineReady, 'the service worker did not start');
      await waitInPage(p, async () => (await caches.match('./')) !== undefined,
        'the service worker\'s cache does not hold the page');
      await p.setOfflineMode(true);
      try {
        await p.reload({ waitUntil: 'load' });
        await startRun(p);
        await waitInPage(p, () => window.tessalyTest.sceneFrames() > 60, 'the intro did not run');
        const held = await holdPicture(p, () => p.keyboard.press('Pause'));
        holds.push({ label: tag('offline'), ...held });
        const controlled = await p.evaluate(() => navigator.serviceWorker.controller !== null);
        expect(controlled, 'the reloaded page is not served by the service worker');
      } finally {
        await p.setOfflineMode(false);
        await p.close();
      }
      expect(e.length === 0, `errors in the page: ${e.join('; ')}`);
    });
}

// Starts a run whose first thing is a box (no frame comes before it).
async function startClickOnly(page) {
  await waitInPage(page, () => /Click anywhere/.test(document.getElementById('notice').textContent),
    'the page did not offer a start');
  await page.mouse.click(300, 300);
}

// The comparison of heard sound itself, on a made-up capture: at the capture's rate and at
// 48000 Hz (where samples are compared by correlation and level), the same sound passes and
// each fault fails.
await check('the heard-sound comparison passes the same sound and fails each fault', () => {
  const capture = Int16Array.from({ length: 4 * 44100 },
    (_, i) => Math.round(8000 * Math.sin(i * 0.031 + 1) + 3000 * Math.sin(i * 0.17 + Math.sin(i * 1e-4))));
  const heard = (rate, sample) => {
    const left = Float32Array.from({ length: 3 * rate }, (_, i) => sample(Math.floor((i * 44100) / rate)));
    return { left, right: left.slice(), rate };
  };
  const faults = [
    ['half volume', (i) => capture[i] / 65536],
    ['a chunk of 1024 frames lost after 1 s', (i) => capture[i < 44100 ? i : i + 1024] / 32768],
    ['silent after 1 s', (i) => (i < 44100 ? capture[i] / 32768 : 0)],
  ];
  for (const rate of [44100, 48000]) {
    compareWithCapture(heard(rate, (i) => capture[i] / 32768), capture);
    const silentLeft = heard(rate, (i) => capture[i] / 32768);
    silentLeft.left.fill(0, 1);
    for (const [name, recording] of [...faults.map(([n, f]) => [n, heard(rate, f)]),
      ['a silent left channel', silentLeft]]) {
      let passed = true;
      try {
        compareWithCapture(recording, capture);
      } catch (error) {
        passed = false;
      }
      expect(!passed, `${name} at ${rate} Hz passed`);
    }
  }
  // A node that ran dry once: its silence, then the stream resumed where it left off (or with
  // a late buffer lost) passes; the faults above still fail, and so does a run that differs
  // more often than its gaps explain.
  const at = (i) => capture[i] / 32768;
  const cases = [
    ['delayed by a silent buffer', 1, (i) => (i < 44100 ? at(i) : i < 46148 ? 0 : at(i - 2048)), true],
    ['a late buffer lost', 1, (i) => (i < 44100 ? at(i) : at(i + 2048)), true],
    ['a stale buffer replayed, then the stream delayed', 1, (i) => (i < 44100 ? at(i) : at(i - 2048)), true],
    ['half volume', 1, (i) => capture[i] / 65536, false],
    ['silent after 1 s', 1, (i) => (i < 44100 ? at(i) : 0), false],
    ['a skip with no gap', 0, (i) => (i < 44100 ? at(i) : at(i + 2048)), false],
    ['five skips for two gaps', 2, (i) => at(i + 512 * Math.floor(i / 20000)), false],
  ];
  for (const [name, gaps, sample, passes] of cases) {
    let passed = true;
    try {
      compareAcrossGaps(heard(44100, sample), capture, gaps);
    } catch (error) {
      passed = false;
      if (passes) throw new Error(`${name}: ${error.message}`);
    }
    expect(passed === passes, `${name} passed across ${gaps} gap(s)`);
  }
});

let server = null;
try {
  server = await serve(webDir);
  for (const engine of engines) {
    let closeBrowser = null;
    try {
      const { browser, close } = await launch(engine, { server });
      closeBrowser = close;
      await suite(engine, browser, server);
    } catch (error) {
      ++failed;
      console.log(`FAIL ${engine}: ${error.message}`);
    } finally {
      if (closeBrowser) await closeBrowser();
    }
  }

  // The same run, rendered deterministically.
  const wav = path.join(work, 'capture.wav');
  const frames = Math.max(...holds.map((h) => h.frame), SOUND_SECONDS * 60 + 30);
  const pngs = [...new Set(holds.map((h) => h.frame))];
  let captured = false;
  await check('tessaly-capture renders the same run', async () => {
    execFileSync(captureExe, ['--frames', String(frames), '--png',
      (pngs.length ? pngs : [1]).join(','), '--out', work, '--wav', wav],
    { stdio: ['ignore', 'ignore', 'inherit'] });
    captured = true;
  });
  if (!captured) throw new Error('no capture to compare the pictures and the sound with');

  const { browser, close } = await launch('chromium');
  try {
    for (const held of holds) {
      await check(`${held.label}: the held picture is the capture's frame, pixel for pixel`,
        async () => {
          const png = readFileSync(path.join(work, `frame-${String(held.frame).padStart(6, '0')}.png`));
          const compare = await browser.newPage();
          const result = await compare.evaluate(comparePicture, png.toString('base64'), held.rgba,
            held.width, held.height);
          await compare.close();
          expect(result === '', result);
          return `frame ${held.frame}, ${held.width}x${held.height}`;
        });
    }
  } finally {
    await close();
  }
  const expectedSound = wavData(wav);
  for (const { label, sound } of sounds) {
    await check(`${label}: the first ${SOUND_SECONDS} s of sound are the capture's WAV, sample for sample`,
      async () => {
        const expected = expectedSound.subarray(0, sound.length);
        expect(expected.length === sound.length, `the capture has only ${expected.length} bytes`);
        const at = firstDifference(sound, expected);
        expect(at < 0, `the bytes differ from byte ${at} (frame ${Math.floor(at / 2)}) on`);
      });
  }
} catch (error) {
  ++failed;
  console.log(`FAIL ${error.message}`);
} finally {
  if (server) server.stop();
  rmSync(work, { recursive: true, force: true });
}
const counts = [...ENGINES, 'capture'].filter((e) => passedBy[e]).map((e) => `${e} ${passedBy[e]}`);
console.log(`web: ${passed} passed, ${failed} failed (passed: ${counts.join(', ')})`);
process.exit(failed === 0 ? 0 : 1);

// In a page: the capture's PNG against the canvas's pixels; '' when every pixel is the same.
async function comparePicture(pngBase64, rgbaBase64, width, height) {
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
}
