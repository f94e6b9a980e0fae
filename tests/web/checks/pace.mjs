// The page's pace at a given paint rate, and through a tab hidden and shown again, in page
// time: a simulated requestAnimationFrame delivers animation frames at `hz` per simulated
// second, whatever the machine's load. Each check is a function of a run opened through
// `open(prepare, arg)` (resolving to { page, errors, close }); pages are used only through
// page.evaluate and waitInPage, and keys are pressed through the page's own buttons (Info,
// Pause, End), so any driver that injects a script before the page's own can run them.
import { waitInPage } from '../browser.mjs';

const PLAY_MS = 6000;            // play measured after the first frame
const PLAY_FRAMES = 360;
const PLAY_SLACK = 6;
const MAX_FADE_MS = 9500;        // ESC to the end of the run, from a finished fade-in
const RATE_MS = 2000;
const RATE_SLACK = 3;            // frames per second
const HIDDEN_MS = 3000;
const MAX_QUEUED_FRAMES = 0.4 * 44100;

// In the page, before its scripts: requestAnimationFrame delivered by a timer at `hz`, each
// callback given a timestamp 1000/hz ms after the last (window.simulatedRaf.now). The test can
// also hide the page (document.visibilityState 'hidden', a visibilitychange event, no
// animation frames while simulated time goes on) and show it again. At the start of each
// animation frame, before any callback, it notes the run's state for the watches the test
// set, and the simulated time at which the run ended. The last AudioContext made is kept as
// window.simulatedRaf.audio, for the test to suspend as a browser may in the background.
export function simulatePaint(hz) {
  const waiting = [];
  const clock = (window.simulatedRaf = { now: performance.now(), frames: 0, hidden: false,
    endedAt: null, watches: [], audio: null });
  const Audio = window.AudioContext;
  if (Audio) {
    window.AudioContext = class extends Audio {
      constructor(...args) {
        super(...args);
        clock.audio = this;
      }
    };
  }
  const state = () => {
    const t = window.tessalyTest || {};
    return { now: clock.now, frame: t.sceneFrames ? t.sceneFrames() : 0, presents: t.presents,
      painted: t.painted, exitCode: t.exitCode };
  };
  clock.watch = (at) => clock.watches.push({ at, seen: null }) - 1;
  const setHidden = (hidden) => {
    clock.hidden = hidden;
    document.dispatchEvent(new Event('visibilitychange'));
  };
  clock.hide = () => setHidden(true);
  clock.show = () => setHidden(false);
  Object.defineProperty(document, 'visibilityState',
    { configurable: true, get: () => (clock.hidden ? 'hidden' : 'visible') });
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => clock.hidden });
  window.requestAnimationFrame = (callback) => waiting.push(callback);
  setInterval(() => {
    const now = state();
    for (const watch of clock.watches) if (!watch.seen && clock.now >= watch.at) watch.seen = now;
    if (clock.endedAt === null && now.exitCode !== null && now.exitCode !== undefined) {
      clock.endedAt = clock.now;
    }
    clock.now += 1000 / hz;
    if (clock.hidden) return;
    ++clock.frames;
    for (const callback of waiting.splice(0)) callback(clock.now);
  }, 1000 / hz);
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// The run's state at the first animation frame at or after simulated time `at` (null: the
// next one).
async function stateAt(page, at = null) {
  const id = await page.evaluate((t) => window.simulatedRaf.watch(t === null ? window.simulatedRaf.now : t), at);
  await waitInPage(page, (i) => window.simulatedRaf.watches[i].seen !== null,
    'simulated time stood still', 180000, id);
  return page.evaluate((i) => window.simulatedRaf.watches[i].seen, id);
}

async function press(page, id) {
  await page.evaluate((button) => document.getElementById(button).click(), id);
}

async function resumes(page, frame) {
  await waitInPage(page, (f) => window.tessalyTest.sceneFrames() > f + 2,
    'the scene did not resume', 60000, frame);
}

// Pauses with the Pause button and returns the held picture ({ frame, rgba (base64), width,
// height }) once the scene has stood still over 10 frames presented.
export async function holdScene(page) {
  await press(page, 'key-pause');
  await waitInPage(page, () => {
    const t = window.tessalyTest;
    const mark = window.tessalyHoldMark;
    if (!mark || mark.frame !== t.sceneFrames()) {
      window.tessalyHoldMark = { frame: t.sceneFrames(), presents: t.presents };
      return false;
    }
    return t.presents > mark.presents + 10;
  }, 'the scene did not stand still', 60000);
  const held = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    }
    return { frame: window.tessalyTest.sceneFrames(), mark: window.tessalyHoldMark.frame,
      rgba: btoa(text), width: canvas.width, height: canvas.height };
  });
  expect(held.frame === held.mark, 'the scene moved while paused');
  return held;
}

// Painting held at `hz` (below 60): 6 s of play give 360 frames (± 6), PAUSE holds a picture
// (returned, to be compared with the capture's frame), and ESC's fade ends within 9.5 s.
export async function slowPaint({ open, hz }) {
  const run = await open(simulatePaint, hz);
  try {
    const { page } = run;
    await waitInPage(page, () => window.tessalyTest.sceneFrames() > 0, 'no frame', 60000);
    const start = await stateAt(page);
    const end = await stateAt(page, start.now + PLAY_MS);
    const frames = ((end.frame - start.frame) * PLAY_MS) / (end.now - start.now);
    const played = `${frames.toFixed(1)} frames in ${PLAY_MS / 1000} s of play ` +
      (end.painted === undefined ? '' : `(${end.painted - start.painted} drawn)`);
    expect(Math.abs(frames - PLAY_FRAMES) <= PLAY_SLACK, played);

    const held = await holdScene(page);
    await press(page, 'key-pause');
    await resumes(page, held.frame);

    const escAt = await page.evaluate(() => {
      document.getElementById('key-esc').click();
      return window.simulatedRaf.now;
    });
    await waitInPage(page, () => window.simulatedRaf.endedAt !== null, 'the run did not end', 300000);
    const ended = await page.evaluate(() => ({ at: window.simulatedRaf.endedAt,
      code: window.tessalyTest.exitCode }));
    const fade = ended.at - escAt;
    expect(ended.code === 27, `ESC: exit code ${ended.code}`);
    expect(fade <= MAX_FADE_MS, `${played}; ESC's fade took ${(fade / 1000).toFixed(2)} s`);
    expect(run.errors.length === 0, `errors in the page: ${run.errors.join('; ')}`);
    return { detail: `${played}, held frame ${held.frame}, fade ${(fade / 1000).toFixed(2)} s`,
      held };
  } finally {
    await run.close();
  }
}

// Painting at `hz` (60 or more): 60 frames per simulated second (± 3), each one drawn.
export async function fastPaint({ open, hz }) {
  const run = await open(simulatePaint, hz);
  try {
    const { page } = run;
    await waitInPage(page, () => window.tessalyTest.sceneFrames() > 0, 'no frame', 60000);
    const start = await stateAt(page);
    const end = await stateAt(page, start.now + RATE_MS);
    const seconds = (end.now - start.now) / 1000;
    const rate = (end.frame - start.frame) / seconds;
    const drawn = (end.painted - start.painted) / seconds;
    const detail = `${rate.toFixed(1)} frames per second, ${drawn.toFixed(1)} drawn`;
    expect(Math.abs(rate - 60) <= RATE_SLACK && Math.abs(drawn - 60) <= RATE_SLACK, detail);
    return detail;
  } finally {
    await run.close();
  }
}

// Hidden for 3 s and shown again, at 60 Hz painting. While hidden the scene stands (the intro
// is inactive, as on the desktop) and the media controls still say "playing"; the media
// pause pressed while hidden holds the picture once shown. Shown, the scene goes on from the
// frame it stood at at 60 frames a second, with no burst of frames for the time away; the
// sound, which the test's simulated browser suspended while hidden as a phone's browser does,
// runs again with no gap and no more than 0.4 s queued for the worklet. A run whose only fault
// is a gap (the worklet ran dry: the machine too busy to feed it) is taken once more; gaps in
// both runs fail.
export async function hiddenAndShown({ open }) {
  try {
    return await hiddenAndShownOnce({ open });
  } catch (error) {
    if (!error.soundGaps) throw error;
    try {
      return `${await hiddenAndShownOnce({ open })} (run 2; before: ${error.message})`;
    } catch (again) {
      throw new Error(`${again.message} (run 2; before: ${error.message})`);
    }
  }
}

async function hiddenAndShownOnce({ open }) {
  const run = await open(simulatePaint, 60);
  try {
    const { page } = run;
    await waitInPage(page, () => window.tessalyTest.sceneFrames() > 60 &&
      window.tessalyTest.audioNode === 'worklet' && window.simulatedRaf.audio &&
      window.simulatedRaf.audio.state === 'running', 'the run did not start playing', 60000);
    const before = await page.evaluate(() => {
      window.simulatedRaf.hide();
      window.simulatedRaf.audio.suspend();
      return { frame: window.tessalyTest.sceneFrames(), now: window.simulatedRaf.now,
        state: navigator.mediaSession.playbackState };
    });
    expect(before.state === 'playing', `media session "${before.state}" before hiding`);
    const hidden = await stateAt(page, before.now + HIDDEN_MS);
    expect(hidden.frame <= before.frame + 1,
      `hidden, the scene went on from frame ${before.frame} to ${hidden.frame}`);
    const whileHidden = await page.evaluate(() => {
      window.tessalyTest.mediaActions.pause();
      return navigator.mediaSession.playbackState;
    });
    expect(whileHidden === 'paused', `media pause while hidden: "${whileHidden}"`);
    const shownAt = await page.evaluate(() => {
      window.simulatedRaf.show();
      return window.simulatedRaf.now;
    });
    const held = await stateAt(page, shownAt + 1000);
    const stood = await stateAt(page, shownAt + 1500);
    const state = await page.evaluate(() => navigator.mediaSession.playbackState);
    expect(stood.frame === held.frame && held.frame <= before.frame + 2 && state === 'paused',
      `paused while hidden: shown, frames ${held.frame} then ${stood.frame} ` +
      `(hidden at ${before.frame}), media session "${state}"`);

    await page.evaluate(() => window.tessalyTest.mediaActions.play());
    const going = await stateAt(page);
    const later = await stateAt(page, going.now + RATE_MS);
    const rate = ((later.frame - going.frame) * 1000) / (later.now - going.now);
    expect(Math.abs(rate - 60) <= RATE_SLACK, `after showing, ${rate.toFixed(1)} frames per second`);
    expect(going.frame <= stood.frame + 3, `play jumped from frame ${stood.frame} to ${going.frame}`);
    const sound = await page.evaluate(() => ({ state: window.simulatedRaf.audio.state,
      gaps: window.tessalyTest.soundGaps, queued: window.tessalyTest.audioQueued ? window.tessalyTest.audioQueued() : null,
      session: navigator.mediaSession.playbackState }));
    expect(sound.state === 'running', `the audio context is ${sound.state} after showing`);
    expect(sound.session === 'playing', `media session "${sound.session}" after play`);
    expect(sound.queued <= MAX_QUEUED_FRAMES, `${sound.queued} frames queued for the worklet`);
    expect(run.errors.length === 0, `errors in the page: ${run.errors.join('; ')}`);
    if (sound.gaps !== 0) {
      throw Object.assign(new Error(`${sound.gaps} sound gaps`), { soundGaps: true });
    }
    return `hidden at frame ${before.frame}, shown and paused at ${held.frame}, ` +
      `${rate.toFixed(1)} frames per second after play, ${sound.queued} frames queued`;
  } finally {
    await run.close();
  }
}
