// The intro's sound on the audio thread. The page renders the music on its own thread and
// posts it here in chunks ({ left, right }: Float32Arrays of equal length); this processor
// plays them in order. { playing } starts or stops it (stopped, it outputs silence and keeps
// its queue), { clear: true } drops the queue. Every REPORT_FRAMES frames played, and at each
// gap, it posts { consumed, gaps }: the frames taken from the queue so far, and how many times
// the queue ran dry while playing (each stretch of silence counted once).
'use strict';

const REPORT_FRAMES = 1024;

class TessalySound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];       // chunks not yet played out
    this.offset = 0;       // frames of queue[0] already played
    this.playing = false;
    this.fed = false;      // a chunk came since the start: running dry now is a gap
    this.dry = false;      // in a stretch of silence already counted
    this.consumed = 0;
    this.reported = 0;
    this.gaps = 0;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.clear) {
        this.queue = [];
        this.offset = 0;
      }
      if (message.left) {
        this.queue.push(message);
        this.fed = true;
      }
      if (message.playing !== undefined && message.playing !== this.playing) {
        this.playing = message.playing;
        this.fed = this.queue.length > 0;
        this.dry = false;
      }
    };
  }

  process(inputs, outputs) {
    const output = outputs[0];
    const left = output[0];
    const right = output.length > 1 ? output[1] : null;
    let done = 0;
    while (this.playing && done < left.length && this.queue.length > 0) {
      const chunk = this.queue[0];
      const take = Math.min(left.length - done, chunk.left.length - this.offset);
      left.set(chunk.left.subarray(this.offset, this.offset + take), done);
      if (right) right.set(chunk.right.subarray(this.offset, this.offset + take), done);
      done += take;
      this.offset += take;
      if (this.offset === chunk.left.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    left.fill(0, done);
    if (right) right.fill(0, done);
    this.consumed += done;
    let report = this.consumed - this.reported >= REPORT_FRAMES;
    if (this.playing && this.fed && done < left.length) {
      if (!this.dry) {
        ++this.gaps;
        report = true;
      }
      this.dry = true;
    } else if (done === left.length) {
      this.dry = false;
    }
    if (report) {
      this.reported = this.consumed;
      this.port.postMessage({ consumed: this.consumed, gaps: this.gaps });
    }
    return true;
  }
}

registerProcessor('tessaly-sound', TessalySound);
