// What the listener hears: a recorder the test puts beside the page's audio destination, and
// the comparison of what it recorded with tessaly-capture's WAV of the same run.
//
// tapSound runs in the page before the page's scripts (puppeteer's evaluateOnNewDocument, or a
// driver's equivalent). It replaces AudioContext with a subclass whose every connection to the
// destination is also made to a recording AudioWorkletNode, so the recording is the sum that
// reaches the speakers: after the page's float conversion and after its AudioWorklet or
// ScriptProcessorNode. The context is held suspended until the recorder is connected, so the
// recording misses nothing. From the first sample that is not silence it keeps `frames` frames
// of both channels in window.tessalySoundTap. The recorder adds only zeros to the destination.
import { waitInPage } from '../browser.mjs';

const CAPTURE_RATE = 44100;
const MIN_CORRELATION = 0.99;  // where the rates differ and samples cannot match one for one
const MAX_LEVEL_DB = 0.5;
const MAX_LAG = 64;            // frames searched either way for the best alignment

// In the page, before its scripts: { frames, noWorklet } (noWorklet: remove AudioWorkletNode
// from the page, as a browser without it, keeping it for the recorder).
export function tapSound({ frames, noWorklet = false }) {
  const Base = window.AudioContext;
  const Recorder = window.AudioWorkletNode;
  const tap = (window.tessalySoundTap = { frames, length: 0, left: null, right: null, rate: 0,
    gapsAtEnd: null, error: null });
  if (noWorklet) delete window.AudioWorkletNode;
  if (!Base || !Recorder) {
    tap.error = 'the browser has no AudioContext or AudioWorkletNode to record with';
    return;
  }
  const source = `
    class TessalyTap extends AudioWorkletProcessor {
      constructor(options) {
        super();
        const frames = options.processorOptions.frames;
        this.left = new Float32Array(frames);
        this.right = new Float32Array(frames);
        this.length = 0;
      }
      process(inputs) {
        const input = inputs[0];
        if (this.length === this.left.length || input.length === 0) return true;
        const l = input[0];
        const r = input.length > 1 ? input[1] : input[0];
        let from = 0;
        if (this.length === 0) while (from < l.length && l[from] === 0 && r[from] === 0) ++from;
        const take = Math.min(l.length - from, this.left.length - this.length);
        this.left.set(l.subarray(from, from + take), this.length);
        this.right.set(r.subarray(from, from + take), this.length);
        this.length += take;
        if (this.length === this.left.length) {
          this.port.postMessage({ left: this.left, right: this.right });
        }
        return true;
      }
    }
    registerProcessor('tessaly-tap', TessalyTap);`;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const connect = AudioNode.prototype.connect;
  const resume = Base.prototype.resume;

  class TappedAudioContext extends Base {
    constructor(...args) {
      super(...args);
      const context = this;
      const pending = [];
      let recorder = null;
      this.tessalyTapConnect = (node) => (recorder ? connect.call(node, recorder) : pending.push(node));
      this.tessalyTapReady = this.suspend()
        .then(() => this.audioWorklet.addModule(url))
        .then(() => {
          recorder = new Recorder(context, 'tessaly-tap', { numberOfInputs: 1, numberOfOutputs: 1,
            outputChannelCount: [2], channelCount: 2, channelCountMode: 'explicit',
            processorOptions: { frames } });
          recorder.port.onmessage = (event) => {
            tap.left = event.data.left;
            tap.right = event.data.right;
            tap.length = tap.left.length;
            tap.gapsAtEnd = window.tessalyTest ? window.tessalyTest.soundGaps : null;
          };
          connect.call(recorder, context.destination);
          tap.rate = context.sampleRate;
          for (const node of pending.splice(0)) connect.call(node, recorder);
        })
        .catch((error) => {
          tap.error = `the recorder could not be made: ${error.message}`;
        });
    }
    resume() {
      return this.tessalyTapReady.then(() => resume.call(this));
    }
  }
  window.AudioContext = TappedAudioContext;
  if (window.webkitAudioContext) window.webkitAudioContext = TappedAudioContext;
  AudioNode.prototype.connect = function tappedConnect(target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (target instanceof AudioDestinationNode && this.context.tessalyTapConnect) {
      this.context.tessalyTapConnect(this);
    }
    return result;
  };
}

// Waits for the tap's recording and returns { left, right (Float32Array), rate, gaps }, gaps
// being the audio node's count of times it ran dry when the recording was complete.
export async function recordedOutput(page, limitMs = 60000) {
  await waitInPage(page, () => window.tessalySoundTap.length > 0 || window.tessalySoundTap.error,
    'the recorder heard no sound', limitMs);
  const got = await page.evaluate(() => {
    const tap = window.tessalySoundTap;
    if (tap.error) return { error: tap.error };
    const text = (array) => {
      const bytes = new Uint8Array(array.buffer);
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      return btoa(s);
    };
    return { left: text(tap.left), right: text(tap.right), rate: tap.rate, gaps: tap.gapsAtEnd };
  });
  if (got.error) throw new Error(got.error);
  const floats = (b64) => {
    const bytes = Buffer.from(b64, 'base64');
    return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
  };
  return { left: floats(got.left), right: floats(got.right), rate: got.rate, gaps: got.gaps };
}

function firstSound(samples) {
  for (let i = 0; i < samples.length; ++i) if (samples[i] !== 0) return i;
  return -1;
}

function rms(values, from, length) {
  let sum = 0;
  for (let i = 0; i < length; ++i) sum += values[from + i] * values[from + i];
  return Math.sqrt(sum / length);
}

function correlation(a, b, length, bFrom) {
  let ab = 0;
  let aa = 0;
  let bb = 0;
  for (let i = 0; i < length; ++i) {
    const x = a[i];
    const y = b[bFrom + i];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / Math.sqrt(aa * bb) : 0;
}

// Compares a recording with the capture's 16-bit mono samples (Int16Array), both from their
// first sound on. At the capture's rate every output sample must be the capture's sample / 32768
// on both channels; at another rate the capture, stepped to that rate, must correlate at 0.99
// or better at the best alignment within MAX_LAG, with an RMS level within 0.5 dB. Returns a
// line of figures; throws, naming the first fault, otherwise.
export function compareWithCapture(recording, capture) {
  const { left, right, rate } = recording;
  const start = firstSound(capture);
  if (start < 0) throw new Error('the capture is silent');
  const scaled = Float64Array.from(capture.subarray(start), (s) => s / 32768);
  const level = (channel, expected, from, length) =>
    20 * Math.log10(rms(channel, 0, length) / rms(expected, from, length));
  if (rate === CAPTURE_RATE) {
    const length = left.length;
    if (scaled.length < length) {
      throw new Error(`the capture has ${scaled.length} frames of sound, the recording ${length}`);
    }
    for (let i = 0; i < length; ++i) {
      const want = scaled[i];
      if (left[i] !== want || right[i] !== want) {
        const show = (x) => (x * 32768).toFixed(1);
        throw new Error(`frame ${i} from the first sound (${(i / rate).toFixed(3)} s): left ` +
          `${show(left[i])}, right ${show(right[i])}, the capture ${show(want)} (/32768); ` +
          `level ${level(left, scaled, 0, length).toFixed(2)} dB, correlation ` +
          `${correlation(left, scaled, length, 0).toFixed(4)}`);
      }
    }
    return `${length} frames at ${rate} Hz equal on both channels`;
  }
  // Another rate: the capture stepped to it as the page steps (the nearest earlier sample).
  const step = CAPTURE_RATE / rate;
  const stepped = Float64Array.from({ length: Math.floor((scaled.length - 1) / step) },
    (_, i) => scaled[Math.floor(i * step)]);
  const length = Math.min(left.length, stepped.length - MAX_LAG) - MAX_LAG;
  if (length < rate) throw new Error(`only ${length} frames to compare`);
  const figures = [];
  for (const [name, channel] of [['left', left], ['right', right]]) {
    let best = { lag: 0, value: -Infinity };
    for (let lag = 0; lag <= 2 * MAX_LAG; ++lag) {
      const value = correlation(channel.subarray(MAX_LAG), stepped, length, lag);
      if (value > best.value) best = { lag: lag - MAX_LAG, value };
    }
    const db = level(channel.subarray(MAX_LAG), stepped, MAX_LAG + best.lag, length);
    const figure = `${name}: correlation ${best.value.toFixed(4)} at ${best.lag} frames, level ` +
      `${db.toFixed(2)} dB`;
    if (best.value < MIN_CORRELATION || Math.abs(db) > MAX_LEVEL_DB) {
      throw new Error(`at ${rate} Hz, ${figure}`);
    }
    figures.push(figure);
  }
  return `at ${rate} Hz, ${figures.join('; ')}`;
}

// What the listener hears of a run whose audio node ran dry `gaps` times (the machine too busy
// to feed it): every gap may leave silence or a stale buffer, and the node's stream resumes
// after it, delayed or with what the late buffer held lost. So at the capture's rate the
// recording must be the capture's sound, frame for frame on both channels, in order, apart
// from at most two stretches per gap, each no longer than GAP_FRAMES, where the stream resumes
// further on in the recording and not before where it left off in the capture. Returns a line
// of figures; throws, naming the first fault, otherwise.
const GAP_FRAMES = 8192;   // the longest stretch a gap may take: four of the node's buffers
const RESUME_FRAMES = 256; // frames that must match where the stream resumes
export function compareAcrossGaps(recording, capture, gaps) {
  const { left, right, rate } = recording;
  if (rate !== CAPTURE_RATE) throw new Error(`at ${rate} Hz a recording with gaps cannot be compared`);
  const start = firstSound(capture);
  if (start < 0) throw new Error('the capture is silent');
  const want = capture.subarray(start);
  const n = left.length;
  const key = (values, at) => values.slice(at, at + 8).join(',');
  const heard = (i) => Math.round(left[i] * 32768);
  const same = (i, j) => j < want.length && left[i] === want[j] / 32768 && right[i] === want[j] / 32768;
  const resumes = (i, j) => {
    const length = Math.min(RESUME_FRAMES, n - i);
    for (let k = 0; k < length; ++k) if (!same(i + k, j + k)) return false;
    return true;
  };
  const starts = new Map();  // 8 capture samples -> where they start
  for (let j = 0; j + 8 <= want.length; ++j) {
    const k = key(want, j);
    if (!starts.has(k)) starts.set(k, []);
    starts.get(k).push(j);
  }
  let i = 0;
  let j = 0;
  let heardSkipped = 0;
  let captureSkipped = 0;
  const stretches = [];
  while (i < n) {
    if (same(i, j)) {
      ++i;
      ++j;
      continue;
    }
    let resumed = null;
    for (let i2 = i; i2 <= Math.min(i + GAP_FRAMES, n - 8) && !resumed; ++i2) {
      const window = Array.from({ length: 8 }, (_, k) => heard(i2 + k));
      if (window.every((v) => v === 0)) continue;
      for (const j2 of starts.get(window.join(',')) || []) {
        if (j2 >= j && j2 <= j + GAP_FRAMES && resumes(i2, j2)) {
          resumed = { i: i2, j: j2 };
          break;
        }
      }
    }
    if (!resumed) {
      if (n - i < RESUME_FRAMES && n - i <= GAP_FRAMES) {  // a gap at the very end
        heardSkipped += n - i;
        stretches.push(`the last ${n - i} differ`);
        break;
      }
      throw new Error(`frame ${i} from the first sound (${(i / rate).toFixed(3)} s): the ` +
        `capture's sound does not resume within ${GAP_FRAMES} frames (${gaps} gap(s) reported)`);
    }
    heardSkipped += resumed.i - i;
    captureSkipped += resumed.j - j;
    stretches.push(`at frame ${i}: ${resumed.i - i} differ, ${resumed.j - j} of the capture lost`);
    i = resumed.i;
    j = resumed.j;
  }
  if (stretches.length > 2 * gaps) {
    throw new Error(`${stretches.length} stretches differ from the capture (${stretches.join(', ')}), ` +
      `more than two for each of the ${gaps} gap(s) the node reported`);
  }
  if (heardSkipped > gaps * GAP_FRAMES || captureSkipped > gaps * GAP_FRAMES) {
    throw new Error(`${heardSkipped} frames differ and ${captureSkipped} of the capture are lost, ` +
      `more than ${GAP_FRAMES} for each of the ${gaps} gap(s) the node reported`);
  }
  return `${n - heardSkipped} of ${n} frames at ${rate} Hz equal on both channels, in order; ` +
    `${gaps} gap(s): ${stretches.join(', ') || 'none differ'}`;
}

// The capture WAV's samples (16-bit mono) as an Int16Array.
export function wavSamples(data) {
  return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + (data.length & ~1)));
}

const ATTEMPTS = 3;

// One check for one audio node ('worklet' or 'script'): opens a run through `open(prepare, arg)`
// (resolving to { page, errors, close }) with the recorder in place, records `seconds` of what
// reaches the destination and compares it with `capture` (Int16Array). A recording that
// differs is taken again, up to ATTEMPTS runs: a busy machine can leave the node dry without
// the page seeing it (Chromium's ScriptProcessorNode plays silence for a late buffer and the
// buffer's own time says nothing), while a fault in the page spoils every run. When the last
// run's node reported gaps, it is held to compareAcrossGaps instead. Returns the figures.
export async function heardSound({ open, node, capture, seconds = 3 }) {
  const frames = seconds * CAPTURE_RATE;
  const spoilt = [];
  for (let attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    const run = await open(tapSound, { frames, noWorklet: node === 'script' });
    let recording;
    let used;
    try {
      recording = await recordedOutput(run.page);
      used = await run.page.evaluate(() => window.tessalyTest.audioNode);
    } finally {
      await run.close();
    }
    if (used !== node) throw new Error(`the sound came from the ${used} node, not the ${node} node`);
    if (run.errors.length) throw new Error(`errors in the page: ${run.errors.join('; ')}`);
    try {
      const figures = compareWithCapture(recording, capture);
      return spoilt.length ? `${figures} (run ${attempt}; before: ${spoilt.join('; ')})` : figures;
    } catch (error) {
      spoilt.push(`${recording.gaps || 0} gap(s): ${error.message}`);
      if (attempt === ATTEMPTS && recording.gaps && recording.rate === CAPTURE_RATE) {
        try {
          return `the sound differed in each of ${ATTEMPTS} runs, the last with gaps: ` +
            `${compareAcrossGaps(recording, capture, recording.gaps)} (before: ${spoilt.join('; ')})`;
        } catch (gapError) {
          spoilt.push(`across the gaps: ${gapError.message}`);
        }
      }
    }
  }
  throw new Error(`the sound differed in each of ${ATTEMPTS} runs: ${spoilt.join('; ')}`);
}
