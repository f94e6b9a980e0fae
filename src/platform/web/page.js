// The intro's page. A click starts a run of the WebAssembly program (tessaly.js, built with
// MODULARIZE as createTessaly) and gives it what the web backend asks of Module.page: a
// canvas, keyboard and mouse input, a 60 Hz frame clock over requestAnimationFrame, a WebAudio
// node, message boxes, and the news that it has ended. window.tessalyTest is the hook that
// the browser test and the benchmark read.
'use strict';
(() => {
  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const notice = document.getElementById('notice');
  const box = document.getElementById('box');
  const soundNote = document.getElementById('sound');
  const fullscreenButton = document.getElementById('fullscreen');
  const context2d = canvas.getContext('2d');

  const FRAME_MS = 1000 / 60;
  const FRAME_SLACK_MS = 1;      // a requestAnimationFrame this early still counts at 60 Hz
  const AUDIO_NODE_FRAMES = 2048;
  const AUDIO_START_WAIT_MS = 2000;  // a context still suspended by then was refused
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;

  // The URL's options are the command line: index.html?-nos, index.html?-nok.
  const commandLine = [...new URLSearchParams(location.search).keys()].filter((k) => k !== '');
  // Only the first option counts, and only its first letters, as on the desktop.
  const noSound = commandLine.length > 0 && commandLine[0].startsWith('-nos');

  const test = (window.tessalyTest = Object.assign(window.tessalyTest || {}, {
    runs: 0,            // runs started
    presents: 0,        // frames shown on the canvas in this run
    clickAt: null,      // performance.now() of the click that started this run
    firstFrameAt: null, // performance.now() of this run's first frame
    exitCode: null,     // the exit code once this run has ended
    audio: null,        // the first `recordAudioBytes` bytes the audio node played
    audioLength: 0,
    audioFormat: null,  // { rate, channels, bits } of the sound buffer
    module: null,
    compiled: false,    // tessaly.wasm is fetched and compiled
    sceneFrames: () => (test.module ? test.module._WebSceneFrames() : 0),
    overlayEnabled: () => (test.module ? test.module._WebOverlayEnabled() : 0),
  }));

  function say(text) {
    notice.firstElementChild.textContent = text;
    notice.classList.remove('hidden');
  }

  function showSoundNote(text) {
    soundNote.textContent = text;
    soundNote.classList.remove('hidden');
  }

  // --- Scaling: the largest whole factor that fits, centred on black ---------------------------

  // Whole factors in device pixels, so that every pixel of the mode is the same size.
  function layout() {
    const width = canvas.width;
    const height = canvas.height;
    const ratio = window.devicePixelRatio || 1;
    const fit = Math.min((stage.clientWidth * ratio) / width, (stage.clientHeight * ratio) / height);
    const scale = (fit >= 1 ? Math.floor(fit) : fit) / ratio;
    canvas.style.width = `${width * scale}px`;
    canvas.style.height = `${height * scale}px`;
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  fullscreenButton.addEventListener('click', (event) => {
    event.stopPropagation();
    fullscreenButton.blur();  // SPACE and ENTER belong to the intro, not to the button
    if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  });

  // --- Keys: DOM key codes to virtual-key codes -------------------------------------------------

  const KEYS = {
    Escape: 0x1b, Space: 0x20, Pause: 0x13, Enter: 0x0d, Tab: 0x09, Backspace: 0x08,
    ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28,
    AltLeft: 0x12, AltRight: 0x12, ShiftLeft: 0x10, ShiftRight: 0x10,
    ControlLeft: 0x11, ControlRight: 0x11,
  };
  // Keys the browser would act on itself (scrolling, focus, menus).
  const KEEP_FROM_BROWSER = new Set([0x20, 0x13, 0x09, 0x08, 0x25, 0x26, 0x27, 0x28, 0x12, 0x79]);

  function virtualKey(code) {
    if (code in KEYS) return KEYS[code];
    let m = /^Key([A-Z])$/.exec(code);
    if (m) return m[1].charCodeAt(0);
    m = /^Digit([0-9])$/.exec(code);
    if (m) return m[1].charCodeAt(0);
    m = /^F([0-9]{1,2})$/.exec(code);
    if (m && +m[1] >= 1 && +m[1] <= 12) return 0x70 + +m[1] - 1;
    return 0;
  }

  // --- One run of the program -------------------------------------------------------------------

  // Input record kinds, as the web backend reads them.
  const INPUT_KEY = 1;
  const INPUT_BUTTON = 2;
  const INPUT_ACTIVATE = 3;
  const KEY_ALT = 1;
  const KEY_REPEAT = 2;

  let run = null;
  let program = null;  // the compiled WebAssembly module

  class Run {
    constructor(audioContext) {
      this.inputs = [];
      this.inputWaiter = null;
      this.frameWaiter = null;
      this.lastFrameTime = null;
      this.frameCredit = 0;
      this.image = null;
      this.audioContext = audioContext;
      this.audioNode = null;
      this.audioPlaying = false;
      this.dialogOpen = false;
      this.finished = false;
      this.onFrame = (time) => this.frame(time);
      requestAnimationFrame(this.onFrame);
    }

    input(record) {
      if (this.finished) return;
      this.inputs.push(record);
      if (this.inputWaiter) {
        const wake = this.inputWaiter;
        this.inputWaiter = null;
        wake();
      }
    }

    // The 60 Hz clock: each animation frame adds its time to a credit, and a waiting vertical
    // blank is released once a whole frame's worth has built up, at most one per animation
    // frame. Faster monitors thus still give 60 frames per second.
    frame(time) {
      if (this.finished) return;
      if (this.lastFrameTime !== null) this.frameCredit += time - this.lastFrameTime;
      this.lastFrameTime = time;
      if (!this.frameWaiter) {
        this.frameCredit = Math.min(this.frameCredit, FRAME_MS);
      } else if (this.frameCredit >= FRAME_MS - FRAME_SLACK_MS) {
        this.frameCredit = Math.min(this.frameCredit - FRAME_MS, FRAME_MS);
        const wake = this.frameWaiter;
        this.frameWaiter = null;
        wake();
      }
      requestAnimationFrame(this.onFrame);
    }

    // --- Module.page: what the web backend calls ---
    setMode(width, height) {
      canvas.width = width;
      canvas.height = height;
      this.image = context2d.createImageData(width, height);
      layout();
    }
    show(rgba, width, height) {
      if (!this.image || this.image.width !== width || this.image.height !== height) return;
      this.image.data.set(rgba);
      context2d.putImageData(this.image, 0, 0);
      if (test.presents++ === 0) test.firstFrameAt = performance.now();
    }
    setIcon(rgba, side) {
      const icon = document.createElement('canvas');
      icon.width = icon.height = side;
      const image = icon.getContext('2d').createImageData(side, side);
      image.data.set(rgba);
      icon.getContext('2d').putImageData(image, 0, 0);
      let link = document.querySelector('link[rel="icon"]');
      if (!link) {
        link = document.createElement('link');
        link.rel = 'icon';
        document.head.appendChild(link);
      }
      link.href = icon.toDataURL();
    }
    windowShown(shown) {
      canvas.classList.toggle('hidden', !shown);
    }
    visible() {
      return document.visibilityState === 'visible';
    }
    takeInput() {
      return this.inputs.shift() || null;
    }
    nextFrame() {
      return new Promise((resolve) => (this.frameWaiter = resolve));
    }
    nextInput() {
      if (this.inputs.length) return Promise.resolve();
      return new Promise((resolve) => (this.inputWaiter = resolve));
    }
    messageBox(text, caption, error) {
      this.dialogOpen = true;
      box.querySelector('h2').textContent = caption;
      box.querySelector('pre').textContent = text.replace(/\r\n/g, '\n');
      box.classList.toggle('error', error);
      box.classList.remove('hidden');
      const button = box.querySelector('button');
      button.focus();
      return new Promise((resolve) => {
        button.onclick = (event) => {
          event.stopPropagation();
          box.classList.add('hidden');
          this.dialogOpen = false;
          resolve();
        };
      });
    }
    ended(code) {
      this.finished = true;
      this.audioClose();
      if (this.audioContext) this.audioContext.close().catch(() => {});
      test.exitCode = code;
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
      canvas.classList.add('hidden');
      say(`The intro has ended (exit code ${code}). Click to run it again.`);
      run = null;
    }

    // --- Sound: a ScriptProcessorNode that pulls the sound buffer ---
    audioAvailable() {
      return this.audioContext !== null;
    }
    audioOpen(rate, channels, bits, pull, played) {
      const audio = this.audioContext;
      if (!audio || this.audioNode) return false;
      let node;
      try {
        node = audio.createScriptProcessor(AUDIO_NODE_FRAMES, 0, 2);
      } catch (error) {
        showSoundNote(`No sound: the audio node could not be made (${error.message}).`);
        return false;
      }
      test.audioFormat = { rate, channels, bits };
      const block = (channels * bits) / 8;
      const step = rate / audio.sampleRate; // sound buffer frames per output frame
      let position = 0;                     // fraction of a buffer frame carried over
      node.onaudioprocess = (event) => {
        const output = event.outputBuffer;
        const left = output.getChannelData(0);
        const right = output.getChannelData(1);
        if (!this.audioPlaying) {
          left.fill(0);
          right.fill(0);
          return;
        }
        const frames = Math.floor(position + output.length * step);
        const view = pull(frames * block);
        if (!view) {
          left.fill(0);
          right.fill(0);
          return;
        }
        const bytes = view.slice();  // the program's memory may move on the next call
        record(bytes, played());
        const sample = bits === 16 ? new Int16Array(bytes.buffer) : bytes;
        const scale = bits === 16 ? 1 / 32768 : 1 / 128;
        const bias = bits === 16 ? 0 : 128;
        for (let i = 0; i < output.length; ++i) {
          const frame = Math.floor(position + i * step);
          const l = (sample[frame * channels] - bias) * scale;
          left[i] = l;
          right[i] = channels === 2 ? (sample[frame * channels + 1] - bias) * scale : l;
        }
        position = position + output.length * step - frames;
      };
      node.connect(audio.destination);
      this.audioNode = node;
      return true;
    }
    audioStart() {
      this.audioPlaying = true;
      if (this.audioContext && this.audioContext.state === 'suspended') {
        this.audioContext.resume().catch(() => {});
      }
    }
    audioPause() {
      this.audioPlaying = false;
    }
    audioClose() {
      this.audioPlaying = false;
      if (this.audioNode) {
        this.audioNode.onaudioprocess = null;
        this.audioNode.disconnect();
        this.audioNode = null;
      }
    }
  }

  // The test hook keeps the first bytes the node played, when it asked for them.
  function record(bytes, played) {
    const limit = test.recordAudioBytes || 0;
    if (!limit || test.audioLength >= limit) return;
    if (!test.audio) test.audio = new Uint8Array(limit);
    const take = Math.min(played, limit - test.audioLength);
    test.audio.set(bytes.subarray(0, take), test.audioLength);
    test.audioLength += take;
  }

  // Sound needs a user gesture: the audio context is made inside the starting click.
  function makeAudioContext() {
    if (noSound) return null;
    if (!AudioContextClass) {
      showSoundNote('No sound: this browser has no WebAudio. The picture runs without it.');
      return null;
    }
    let audio;
    try {
      audio = new AudioContextClass({ sampleRate: 44100 });
    } catch (error) {
      try {
        audio = new AudioContextClass();
      } catch (again) {
        showSoundNote(`No sound: the browser would not start audio (${again.message}).`);
        return null;
      }
    }
    const refused = (why) => showSoundNote(`No sound: the browser did not start audio (${why}).`);
    audio.resume().catch((error) => refused(error.message));
    setTimeout(() => {
      if (audio.state === 'suspended' && run && run.audioContext === audio) refused('it stays suspended');
    }, AUDIO_START_WAIT_MS);
    return audio;
  }

  function start() {
    notice.classList.add('hidden');
    const runNumber = ++test.runs;
    test.presents = 0;
    test.firstFrameAt = null;
    test.exitCode = null;
    test.audio = null;
    test.audioLength = 0;
    test.module = null;
    test.clickAt = performance.now();
    const thisRun = new Run(makeAudioContext());
    run = thisRun;
    const page = {
      setMode: (w, h) => thisRun.setMode(w, h),
      show: (rgba, w, h) => thisRun.show(rgba, w, h),
      setIcon: (rgba, side) => thisRun.setIcon(rgba, side),
      windowShown: (shown) => thisRun.windowShown(shown),
      visible: () => thisRun.visible(),
      takeInput: () => thisRun.takeInput(),
      nextFrame: () => thisRun.nextFrame(),
      nextInput: () => thisRun.nextInput(),
      messageBox: (text, caption, error) => thisRun.messageBox(text, caption, error),
      ended: (code) => thisRun.ended(code),
      audioAvailable: () => thisRun.audioAvailable(),
      audioOpen: (rate, channels, bits, pull, played) =>
        thisRun.audioOpen(rate, channels, bits, pull, played),
      audioStart: () => thisRun.audioStart(),
      audioPause: () => thisRun.audioPause(),
      audioClose: () => thisRun.audioClose(),
    };
    const instantiateWasm = (imports, receive) => {
      program
        .then((compiled) => WebAssembly.instantiate(compiled, imports)
          .then((instance) => receive(instance, compiled)))
        .catch((error) => failed(error));
      return {};
    };
    const failed = (error) => {
      thisRun.finished = true;
      run = null;
      say(`The intro could not start: ${error && error.message ? error.message : error}`);
    };
    createTessaly({ page, arguments: commandLine.slice(), instantiateWasm })
      .then((module) => {
        if (test.runs === runNumber) test.module = module;
      })
      .catch(failed);
  }

  // --- Page input: only while a run is going and no box is open --------------------------------

  function accepting() {
    return run !== null && !run.dialogOpen;
  }

  window.addEventListener('keydown', (event) => {
    if (!accepting()) return;
    const vk = virtualKey(event.code);
    if (!vk) return;
    if (KEEP_FROM_BROWSER.has(vk)) event.preventDefault();
    run.input([INPUT_KEY, vk, 1, (event.altKey ? KEY_ALT : 0) | (event.repeat ? KEY_REPEAT : 0)]);
  });
  window.addEventListener('keyup', (event) => {
    if (!accepting()) return;
    const vk = virtualKey(event.code);
    if (!vk) return;
    if (KEEP_FROM_BROWSER.has(vk)) event.preventDefault();
    run.input([INPUT_KEY, vk, 0, event.altKey ? KEY_ALT : 0]);
  });
  for (const [type, down] of [['mousedown', 1], ['mouseup', 0]]) {
    stage.addEventListener(type, (event) => {
      if (!accepting() || (event.button !== 0 && event.button !== 2)) return;
      run.input([INPUT_BUTTON, event.button, down, 0]);
    });
  }
  stage.addEventListener('contextmenu', (event) => event.preventDefault());
  document.addEventListener('visibilitychange', () => {
    if (run) run.input([INPUT_ACTIVATE, document.visibilityState === 'visible' ? 1 : 0, 0, 0]);
  });

  // --- Start: a click anywhere, once the browser is known to cope ------------------------------

  // Fetched and compiled while the page waits for its click, so a run starts at once.
  function compileProgram() {
    const bytes = () => fetch('tessaly.wasm').then((response) => {
      if (!response.ok) throw new Error(`tessaly.wasm: ${response.status} ${response.statusText}`);
      return response.arrayBuffer();
    }).then((buffer) => WebAssembly.compile(buffer));
    if (!WebAssembly.compileStreaming) return bytes();
    // Streaming needs the server to say application/wasm; anything else compiles the bytes.
    return WebAssembly.compileStreaming(fetch('tessaly.wasm')).catch(bytes);
  }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    say('The intro needs WebAssembly, which this browser does not offer.');
    return;
  }
  if (typeof createTessaly !== 'function') {
    say('The intro could not be loaded (tessaly.js is missing).');
    return;
  }
  if (!AudioContextClass && !noSound) {
    showSoundNote('No sound: this browser has no WebAudio. The picture runs without it.');
  }
  program = compileProgram();
  program.then(() => (test.compiled = true), () => {});  // a failure is reported by the run
  say(noSound ? 'Click anywhere to start the intro (no sound).'
    : 'Click anywhere to start the intro (with sound).');
  // The click event comes after the button's release, so the starting click never reaches
  // the intro as a mouse-button release.
  document.addEventListener('click', () => {
    if (run === null && box.classList.contains('hidden')) start();
  });
})();
