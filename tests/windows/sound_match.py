#!/usr/bin/python3
"""Finds where a window of a recording lies in a reference WAV and how well the two agree.

  sound_match.py RECORDING.raw REFERENCE.wav START END [SECONDS]

RECORDING is raw 16-bit little-endian mono at 44100 Hz (parec --raw). The window of SECONDS
(default 2) is taken from the recording's sound, at least START seconds after its first
audible sample and ending at most END seconds after the recording's first byte; when one
such window does not agree (a stream that underran under load leaves a gap), the windows that
follow it, half a second apart, are tried in turn. Prints "correlation C at offset S s of the reference (window at R s)" for the best
window and exits 0 when C >= 0.95, 1 when not, 2 on unusable input.
"""
import sys
import wave

import numpy

RATE = 44100
THRESHOLD = 0.95
AUDIBLE = 1000


def reference_samples(path):
    with wave.open(path, 'rb') as wav:
        if (wav.getframerate(), wav.getnchannels(), wav.getsampwidth()) != (RATE, 1, 2):
            raise ValueError(f'{path}: not {RATE} Hz 16-bit mono')
        return numpy.frombuffer(wav.readframes(wav.getnframes()), '<i2').astype(numpy.float64)


def best_match(window, reference):
    """The highest normalised correlation of window with an equally long stretch of reference,
    and the stretch's first sample."""
    n = len(window)
    if len(reference) < n:
        return 0.0, 0
    size = 1 << (len(reference) + n).bit_length()
    products = numpy.fft.irfft(numpy.fft.rfft(reference, size) *
                               numpy.conj(numpy.fft.rfft(window, size)), size)
    products = products[:len(reference) - n + 1]
    energy = numpy.concatenate(([0.0], numpy.cumsum(reference * reference)))
    stretch = numpy.sqrt(numpy.maximum(energy[n:] - energy[:-n], 1e-9))
    scores = products / (stretch * numpy.sqrt(numpy.dot(window, window)))
    at = int(numpy.argmax(scores))
    return float(scores[at]), at


def main(argv):
    if len(argv) not in (5, 6):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    recording = numpy.fromfile(argv[1], '<i2').astype(numpy.float64)
    reference = reference_samples(argv[2])
    start, end = float(argv[3]), float(argv[4])
    length = int(float(argv[5] if len(argv) == 6 else 2) * RATE)
    audible = numpy.flatnonzero(numpy.abs(recording) >= AUDIBLE)
    if len(audible) == 0:
        print('the recording is silent', file=sys.stderr)
        return 2
    first = int(audible[0]) + int(start * RATE)
    last = min(len(recording), int(end * RATE))
    if first + length > last:
        print(f'the recording holds no {length / RATE:g} s of sound between {first / RATE:.2f} s'
              f' and {last / RATE:.2f} s', file=sys.stderr)
        return 2
    best = None
    # Later windows are the retries: a gap from an underrun spoils only the windows around it.
    for at in range(first, last - length + 1, RATE // 2):
        window = recording[at:at + length]
        if not numpy.any(window):
            continue
        score, offset = best_match(window, reference)
        if best is None or score > best[0]:
            best = (score, offset, at)
        if score >= THRESHOLD:
            break
    if best is None:
        print('the windows of the recording hold only silence', file=sys.stderr)
        return 1
    score, offset, at = best
    print(f'correlation {score:.3f} at offset {offset / RATE:.3f} s of the reference'
          f' (window at {at / RATE:.3f} s)')
    return 0 if score >= THRESHOLD else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
