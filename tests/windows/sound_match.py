#!/usr/bin/python3
"""Checks that a recording plays a reference WAV throughout, in step and as loud.

  sound_match.py RECORDING.raw REFERENCE.wav START END [SECONDS]

RECORDING is raw 16-bit little-endian mono at 44100 Hz (parec --raw). Its sound from START
seconds after its first audible sample to END seconds after its first byte is cut into windows
of SECONDS (default 2; the last one ends at END). The first window is found anywhere in the
reference; each later one must lie where the one before predicts (the same distance further
on, within 50 ms) and correlate at least 0.95 with the reference there. One window may miss
(an underrun under load leaves a gap), and only after it may the sound resume elsewhere; the
recording's level over the windows that match must be within 1 dB of the reference's.
Prints one line: the windows, the lowest correlation, the furthest drift, the level, and the
window that missed, if any. Exits 0 when the recording passes, 1 when not, 2 on unusable input.
"""
import sys
import wave

import numpy

RATE = 44100
THRESHOLD = 0.95
AUDIBLE = 1000
DRIFT = RATE * 50 // 1000  # how far a window may lie from where the one before predicts
LEVEL_DB = 1.0


def reference_samples(path):
    with wave.open(path, 'rb') as wav:
        if (wav.getframerate(), wav.getnchannels(), wav.getsampwidth()) != (RATE, 1, 2):
            raise ValueError(f'{path}: not {RATE} Hz 16-bit mono')
        return numpy.frombuffer(wav.readframes(wav.getnframes()), '<i2').astype(numpy.float64)


def scores(window, reference):
    """The normalised correlation of window with each equally long stretch of reference, by the
    stretch's first sample (all 0 for a silent window)."""
    n = len(window)
    size = 1 << (len(reference) + n).bit_length()
    products = numpy.fft.irfft(numpy.fft.rfft(reference, size) *
                               numpy.conj(numpy.fft.rfft(window, size)), size)
    products = products[:len(reference) - n + 1]
    energy = numpy.concatenate(([0.0], numpy.cumsum(reference * reference)))
    stretch = numpy.sqrt(numpy.maximum(energy[n:] - energy[:-n], 1e-9))
    return products / (stretch * max(numpy.sqrt(numpy.dot(window, window)), 1e-9))


def windows(first, last, length):
    """The windows' first samples: back to back from first, the last one ending at last."""
    starts = list(range(first, last - length + 1, length))
    if starts and starts[-1] + length < last:
        starts.append(last - length)
    return starts


def check(recording, reference, start, end, seconds=2.0):
    """Returns (passed, the line to print)."""
    length = int(seconds * RATE)
    if len(reference) < length:
        raise ValueError(f'the reference is shorter than {seconds:g} s')
    audible = numpy.flatnonzero(numpy.abs(recording) >= AUDIBLE)
    if len(audible) == 0:
        raise ValueError('the recording is silent')
    first = int(audible[0]) + int(start * RATE)
    last = min(len(recording), int(end * RATE))
    starts = windows(first, last, length)
    if not starts:
        raise ValueError(f'the recording holds no {seconds:g} s of sound between'
                         f' {first / RATE:.2f} s and {last / RATE:.2f} s')
    previous = None  # (window start, offset in the reference) of the last window that matched
    missed = []
    lowest, drift, heard, played = 1.0, 0, 0.0, 0.0
    for at in starts:
        window = recording[at:at + length]
        score = scores(window, reference)
        if previous is None:
            offset = int(numpy.argmax(score))
        else:
            predicted = previous[1] + at - previous[0]
            near = score[max(0, predicted - DRIFT):max(0, predicted + DRIFT + 1)]
            offset = max(0, predicted - DRIFT) + int(numpy.argmax(near)) if len(near) else -1
        if offset < 0 or score[offset] < THRESHOLD:
            missed.append((at, float(score[offset]) if offset >= 0 else 0.0))
            previous = None  # the sound may resume elsewhere after a gap
            continue
        if previous is not None:
            drift = max(drift, abs(offset - (previous[1] + at - previous[0])))
        lowest = min(lowest, float(score[offset]))
        heard += float(numpy.dot(window, window))
        stretch = reference[offset:offset + length]
        played += float(numpy.dot(stretch, stretch))
        previous = (at, offset)
    matched = len(starts) - len(missed)
    level = 10 * numpy.log10(heard / played) if heard > 0 and played > 0 else float('-inf')
    line = (f'{matched} of {len(starts)} windows of {seconds:g} s from {first / RATE:.3f} s to'
            f' {last / RATE:.3f} s match')
    if matched:
        line += (f': lowest correlation {lowest:.3f}, drift at most {drift * 1000 / RATE:.1f} ms,'
                 f' level {level:+.2f} dB')
    line += ''.join(f'; window at {at / RATE:.3f} s missed (correlation {score:.3f})'
                    for at, score in missed)
    passed = len(missed) <= 1 and matched >= 1 and abs(level) <= LEVEL_DB
    # A miss followed by no match cannot show that the sound came back.
    if missed and missed[-1][0] == starts[-1] and len(starts) > 1:
        passed = False
        line += ' (the last window)'
    return passed, line


def main(argv):
    if len(argv) not in (5, 6):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        recording = numpy.fromfile(argv[1], '<i2').astype(numpy.float64)
        reference = reference_samples(argv[2])
        passed, line = check(recording, reference, float(argv[3]), float(argv[4]),
                             float(argv[5]) if len(argv) == 6 else 2.0)
    except (OSError, ValueError, wave.Error) as error:
        print(error, file=sys.stderr)
        return 2
    print(line)
    return 0 if passed else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
