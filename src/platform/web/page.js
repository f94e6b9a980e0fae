// The intro's page. A click starts a run of the WebAssembly program (tessaly.js, built with
// MODULARIZE as createTessaly) and gives it what the web backend asks of Module.page: a
// canvas, keyboard and mouse input, a 60 Hz frame clock over requestAnimationFrame, a WebAudio
// node, message boxes, and the news that it has ended. window.tessalyTest is the hook that
// the browser test and the benchmark read. The page also lays itself out for phones (the
// controls below or beside the picture), offers buttons for SPACE, PAUSE and ESC, answers the
// system's media keys, and registers the service worker that keeps it working offline.
'use strict';
(() => {
  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const notice = document.getElementById('notice');
  const box = document.getElementById('box');
  const soundNote = document.getElementById('sound');
  const fullscreenButton = document.getElementById('fullscreen');
  const moreButton = document.getElementById('more');
  const context2d = canvas.getContext('2d');

  const COMPACT_WIDTH = 640;   // CSS pixels: a narrower or shorter viewport is a phone's
  const COMPACT_HEIGHT = 480;
  const FRAME_MS = 1000 / 60;
  const FRAME_SLACK_MS = 1;      // a requestAnimationFrame this early still counts at 60 Hz
  const MAX_OWED_FRAMES = 8;     // frames a late requestAnimationFrame may run; the rest are let go
  const AUDIO_NODE_FRAMES = 2048;    // the ScriptProcessorNode's buffer
  const WORKLET_CHUNK_FRAMES = 1024; // one message to the worklet
  const WORKLET_AHEAD_FRAMES = 16384; // what the worklet is kept ahead by, about 0.37 s
  const AUDIO_START_WAIT_MS = 2000;  // a context still suspended by then was refused
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;

  // The URL's options are the command line: index.html?-nos, index.html?-nok.
  const commandLine = [...new URLSearchParams(location.search).keys()].filter((k) => k !== '');
  // Only the first option counts, and only its first letters, as on the desktop.
  const noSound = commandLine.length > 0 && commandLine[0].startsWith('-nos');
  const noKeys = commandLine.length > 0 && commandLine[0].startsWith('-nok');

  const test = (window.tessalyTest = Object.assign(window.tessalyTest || {}, {
    runs: 0,            // runs started
    presents: 0,        // frames the program presented in this run (each drawn or passed over)
    painted: 0,         // frames drawn on the canvas in this run
    clickAt: null,      // performance.now() of the click that started this run
    firstFrameAt: null, // performance.now() of this run's first frame
    exitCode: null,     // the exit code once this run has ended
    audio: null,        // the first `recordAudioBytes` bytes the audio node played
    audioLength: 0,
    audioFormat: null,  // { rate, channels, bits } of the sound buffer
    audioNode: null,    // 'worklet' (AudioWorkletNode) or 'script' (ScriptProcessorNode)
    soundGaps: 0,       // times the audio node ran dry while playing, in this run
    scale: 0,           // device pixels per pixel of the mode
    offlineReady: false,  // the service worker holds the page's files
    mediaActions: {},   // the Media Session handlers, by action
    audioQueued: () => 0,  // output frames posted to the worklet and not yet played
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

  // Device pixels per pixel of the mode that the stage fits: a whole factor, so that every
  // pixel of the mode is the same size (below 1 only on a stage smaller than the mode).
  function fitOnStage() {
    const ratio = window.devicePixelRatio || 1;
    const fit = Math.min((stage.clientWidth * ratio) / canvas.width,
      (stage.clientHeight * ratio) / canvas.height);
    return fit >= 1 ? Math.floor(fit) : fit;
  }

  // The side panel stays beside the picture unless the viewport is narrow or short, or moving
  // the panel (below the picture in portrait, a narrow bar beside it in landscape) lets the
  // picture grow by a factor: on phones and small windows, never on a desktop screen.
  function layout() {
    const body = document.body;
    body.classList.toggle('landscape', window.innerWidth > window.innerHeight);
    body.classList.remove('compact');
    const beside = fitOnStage();
    body.classList.add('compact');
    const compact = fitOnStage();
    const small = window.innerWidth < COMPACT_WIDTH || window.innerHeight < COMPACT_HEIGHT;
    if (compact < beside || (compact === beside && !small)) {
      body.classList.remove('compact', 'help-open');
      moreButton.setAttribute('aria-expanded', 'false');
    }
    const fit = Math.max(compact, beside);
    const scale = fit / (window.devicePixelRatio || 1);
    canvas.style.width = `${canvas.width * scale}px`;
    canvas.style.height = `${canvas.height * scale}px`;
    test.scale = fit;
  }
  window.addEventListener('resize', layout);
  window.addEventListener('orientationchange', layout);
  if (screen.orientation) screen.orientation.addEventListener('change', layout);
  document.addEventListener('fullscreenchange', layout);
  layout();

  moreButton.addEventListener('click', (event) => {
    event.stopPropagation();
    moreButton.blur();
    const open = document.body.classList.toggle('help-open');
    moreButton.setAttribute('aria-expanded', open ? 'true' : 'false');
  });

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
  const VK_ESCAPE = 0x1b;
  const VK_SPACE = 0x20;
  const VK_PAUSE = 0x13;

  let run = null;
  let program = null;  // the compiled WebAssembly module

  class Run {
    constructor(audioContext) {
      this.inputs = [];
      this.inputWaiter = null;
      this.frameWaiter = null;
      this.lastFrameTime = null;
      this.frameCredit = 0;  // milliseconds of frames owed, up to MAX_OWED_FRAMES of them
      this.image = null;
      this.undrawn = false;  // this.image holds a frame not yet drawn
      this.audioContext = audioContext;
      this.sound = null;  // the open audio node and what feeds it
      // The worklet's module, loading from the starting click on; null where the browser has
      // no AudioWorklet (the ScriptProcessorNode plays instead).
      this.workletLoaded = null;
      if (audioContext && audioContext.audioWorklet && typeof AudioWorkletNode === 'function') {
        this.workletLoaded = audioContext.audioWorklet.addModule('audio_worklet.js');
        this.workletLoaded.catch(() => {});  // the fallback is taken when the node is opened
      }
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

    // The 60 Hz clock: each animation frame adds its time to a credit, and every whole
    // frame's worth releases one vertical blank. A faster monitor thus still gives 60 frames
    // per second, and a slower one (or a browser painting at 30 Hz to save power) too: an
    // animation frame late by more than one slot owes several, the first released here and the
    // others as soon as the program waits again (nextFrame), each composed in order and only
    // the last drawn. A delay beyond MAX_OWED_FRAMES is let go, and so is the time the program
    // spends not waiting (inactive, a message box).
    frame(time) {
      if (this.finished) return;
      if (this.lastFrameTime !== null) this.frameCredit += time - this.lastFrameTime;
      this.lastFrameTime = time;
      if (this.undrawn) this.draw();
      this.frameCredit = Math.min(this.frameCredit, (this.frameWaiter ? MAX_OWED_FRAMES : 1) * FRAME_MS);
      if (this.frameWaiter && this.frameOwed()) {
        const wake = this.frameWaiter;
        this.frameWaiter = null;
        wake();
      }
      requestAnimationFrame(this.onFrame);
    }
    // Whether a vertical blank is due, taking it from the credit if so.
    frameOwed() {
      if (this.frameCredit < FRAME_MS - FRAME_SLACK_MS) return false;
      this.frameCredit -= FRAME_MS;
      return true;
    }
    // The page was hidden or shown: the clock starts again from the next animation frame, so
    // the time away is neither owed nor run.
    restartClock() {
      this.lastFrameTime = null;
      this.frameCredit = 0;
    }
    draw() {
      context2d.putImageData(this.image, 0, 0);
      this.undrawn = false;
      ++test.painted;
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
      // A frame with another already owed after it is passed over; frame() draws one left so.
      this.undrawn = true;
      if (this.frameCredit < FRAME_MS - FRAME_SLACK_MS) this.draw();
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
      if (this.frameOwed()) return Promise.resolve();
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
      if (navigator.mediaSession) navigator.mediaSession.playbackState = 'none';
      say(`The intro has ended (exit code ${code}). Click to run it again.`);
      run = null;
    }

    // --- Sound: an AudioWorkletNode fed from here, or a ScriptProcessorNode that pulls ---
    audioAvailable() {
      return this.audioContext !== null;
    }
    audioOpen(rate, channels, bits, pull, played) {
      const audio = this.audioContext;
      if (!audio || this.sound) return false;
      const step = rate / audio.sampleRate;  // sound buffer frames per output frame
      const block = (channels * bits) / 8;
      const scale = bits === 16 ? 1 / 32768 : 1 / 128;
      const bias = bits === 16 ? 0 : 128;
      let position = 0;  // fraction of a buffer frame carried over
      // Fills left and right with the next output frames: pulls the sound buffer (which runs
      // the player's refill) and converts its frames; false when no buffer is open.
      const render = (left, right) => {
        const frames = Math.floor(position + left.length * step);
        const view = pull(frames * block);
        if (!view) return false;
        const bytes = view.slice();  // the program's memory may move on the next call
        record(bytes, played());
        const sample = bits === 16 ? new Int16Array(bytes.buffer) : bytes;
        for (let i = 0; i < left.length; ++i) {
          const frame = Math.floor(position + i * step);
          const l = (sample[frame * channels] - bias) * scale;
          left[i] = l;
          right[i] = channels === 2 ? (sample[frame * channels + 1] - bias) * scale : l;
        }
        position = position + left.length * step - frames;
        return true;
      };
      test.audioFormat = { rate, channels, bits };
      this.sound = { render, node: null, closed: false };
      if (this.workletLoaded) {
        // The node exists once its module has loaded; until then nothing is pulled.
        this.workletLoaded.then(() => this.openWorklet(), () => this.openScriptProcessor());
        return true;
      }
      return this.openScriptProcessor();
    }

    // The worklet plays what this thread renders and posts through its port, and reports what
    // it has played; its messages keep it WORKLET_AHEAD_FRAMES ahead.
    openWorklet() {
      const sound = this.sound;
      if (!sound || sound.closed || this.finished) return;
      let node;
      try {
        node = new AudioWorkletNode(this.audioContext, 'tessaly-sound',
          { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
      } catch (error) {
        this.openScriptProcessor();
        return;
      }
      sound.node = node;
      test.audioQueued = () => sound.sent - sound.consumed;
      sound.sent = 0;      // output frames posted
      sound.consumed = 0;  // output frames the worklet has taken from its queue
      sound.pump = () => {
        if (!this.audioPlaying || sound.closed) return;
        while (sound.sent - sound.consumed < WORKLET_AHEAD_FRAMES) {
          const left = new Float32Array(WORKLET_CHUNK_FRAMES);
          const right = new Float32Array(WORKLET_CHUNK_FRAMES);
          if (!sound.render(left, right)) return;
          node.port.postMessage({ left, right }, [left.buffer, right.buffer]);
          sound.sent += WORKLET_CHUNK_FRAMES;
        }
      };
      node.port.onmessage = (event) => {
        sound.consumed = event.data.consumed;
        test.soundGaps = event.data.gaps;
        sound.pump();
      };
      node.connect(this.audioContext.destination);
      test.audioNode = 'worklet';
      if (this.audioPlaying) this.audioStart();
    }

    // The fallback: the node asks on this thread for each buffer, which is then pulled. A
    // buffer asked for after its time to play has come (the thread was busy) is a gap.
    openScriptProcessor() {
      const sound = this.sound;
      if (!sound || sound.closed || this.finished) return false;
      const audio = this.audioContext;
      let node;
      try {
        node = audio.createScriptProcessor(AUDIO_NODE_FRAMES, 0, 2);
      } catch (error) {
        showSoundNote(`No sound: the audio node could not be made (${error.message}).`);
        return false;
      }
      const length = AUDIO_NODE_FRAMES / audio.sampleRate;
      let expected = null;  // the playback time of the next buffer
      node.onaudioprocess = (event) => {
        const output = event.outputBuffer;
        const left = output.getChannelData(0);
        const right = output.getChannelData(1);
        const playing = this.audioPlaying && sound.render(left, right);
        if (!playing) {
          left.fill(0);
          right.fill(0);
          expected = null;
          return;
        }
        const skipped = expected !== null && event.playbackTime > expected + length / 2;
        if (skipped || (expected !== null && audio.currentTime > event.playbackTime)) ++test.soundGaps;
        expected = event.playbackTime + length;
      };
      node.connect(audio.destination);
      sound.node = node;
      test.audioNode = 'script';
      return true;
    }
    audioStart() {
      this.audioPlaying = true;
      if (this.audioContext && this.audioContext.state === 'suspended') {
        this.audioContext.resume().catch(() => {});
      }
      const sound = this.sound;
      if (sound && sound.pump) {
        sound.node.port.postMessage({ playing: true });
        sound.pump();
      }
    }
    // Runs the audio context again if the browser suspended it (a phone's browser does, in the
    // background) while the sound plays.
    audioResume() {
      const audio = this.audioContext;
      if (this.audioPlaying && audio && audio.state !== 'running' && audio.state !== 'closed') {
        audio.resume().catch(() => {});
      }
    }
    audioPause() {
      this.audioPlaying = false;
      // The worklet stops at once and keeps what it holds (pulled already) for the restart.
      if (this.sound && this.sound.pump) this.sound.node.port.postMessage({ playing: false });
    }
    audioClose() {
      this.audioPlaying = false;
      const sound = this.sound;
      this.sound = null;
      if (!sound) return;
      sound.closed = true;
      if (!sound.node) return;
      if (sound.pump) {
        sound.node.port.postMessage({ playing: false, clear: true });
        sound.node.port.onmessage = null;
      } else {
        sound.node.onaudioprocess = null;
      }
      sound.node.disconnect();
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
    test.painted = 0;
    test.firstFrameAt = null;
    test.exitCode = null;
    test.audio = null;
    test.audioLength = 0;
    test.audioNode = null;
    test.soundGaps = 0;
    test.audioQueued = () => 0;
    test.module = null;
    pausedByKey = false;
    if (navigator.mediaSession) navigator.mediaSession.playbackState = 'playing';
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
    if (vk === VK_PAUSE && !event.repeat && !event.altKey) pauseToggled();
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

  // A key pressed and released, as the buttons and the media keys press them.
  function pressKey(vk) {
    if (!accepting()) return;
    if (vk === VK_PAUSE) pauseToggled();
    run.input([INPUT_KEY, vk, 1, 0]);
    run.input([INPUT_KEY, vk, 0, 0]);
  }

  // Whether PAUSE holds the picture, as far as the page has pressed it (under -nok the
  // intro ignores it); the media controls show play or pause from it.
  let pausedByKey = false;
  function pauseToggled() {
    if (noKeys) return;
    pausedByKey = !pausedByKey;
    if (navigator.mediaSession) navigator.mediaSession.playbackState = pausedByKey ? 'paused' : 'playing';
  }

  // Outside the picture, so a press never reaches the intro as a mouse button. With no run
  // going the click goes on to the page, and starts one.
  for (const [id, vk] of [['key-space', VK_SPACE], ['key-pause', VK_PAUSE], ['key-esc', VK_ESCAPE]]) {
    const button = document.getElementById(id);
    button.addEventListener('click', () => {
      button.blur();  // SPACE and ENTER belong to the intro, not to the button
      pressKey(vk);
    });
  }

  // The system's media controls and keys: play and pause act as PAUSE.
  function setUpMediaSession() {
    const session = navigator.mediaSession;
    if (!session) return;
    if (typeof MediaMetadata === 'function') {
      session.metadata = new MediaMetadata({ title: 'Tessaly Intro', artist: 'Tessaly',
        artwork: [{ src: 'icon-192.png', sizes: '192x192', type: 'image/png' },
          { src: 'icon-512.png', sizes: '512x512', type: 'image/png' }] });
    }
    const actions = { play: () => pausedByKey && pressKey(VK_PAUSE),
      pause: () => !pausedByKey && pressKey(VK_PAUSE) };
    for (const [action, handler] of Object.entries(actions)) {
      try {
        session.setActionHandler(action, handler);
        test.mediaActions[action] = handler;
      } catch (error) {
        // an action this browser does not know
      }
    }
  }
  // Hidden, the intro is inactive (the picture waits, the music plays on, as on the desktop);
  // shown again, it goes on from the frame it stood at, its sound running again where the
  // browser stopped it meanwhile, the media controls showing what PAUSE holds.
  document.addEventListener('visibilitychange', () => {
    if (!run) return;
    const visible = document.visibilityState === 'visible';
    run.restartClock();
    if (visible) {
      run.audioResume();
      if (navigator.mediaSession) navigator.mediaSession.playbackState = pausedByKey ? 'paused' : 'playing';
    }
    run.input([INPUT_ACTIVATE, visible ? 1 : 0, 0, 0]);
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
  setUpMediaSession();
  // Offline after the first visit: the service worker keeps the page's files.
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('service_worker.js')
      .then(() => navigator.serviceWorker.ready)
      .then(() => (test.offlineReady = true))
      .catch(() => {});  // the page works without it, only not offline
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
