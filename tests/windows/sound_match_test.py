#!/usr/bin/python3
"""sound_match.py on synthetic recordings of a synthetic tune: the tune as played passes, and so
does one underrun's gap; two gaps, a rate 10 % high, silence after 5 s and half the volume fail.
Prints "ok: ..." or "FAIL: ..." for each case; exits 1 when any failed."""
import os
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_match  # noqa: E402

RATE = sound_match.RATE


def tune(seconds):
    """Notes of random pitch and loudness, a tenth of a second each, decaying: no stretch of it
    repeats another."""
    generator = numpy.random.default_rng(27)
    note = RATE // 10
    t = numpy.arange(note) / RATE
    notes = [generator.uniform(2000, 9000) * numpy.exp(-6 * t) *
             numpy.sin(2 * numpy.pi * generator.uniform(110, 1760) * t)
             for _ in range(int(seconds * 10))]
    return numpy.round(numpy.concatenate(notes))


def silence(seconds):
    return numpy.zeros(int(seconds * RATE))


def played(reference, speed=1.0, volume=1.0, gaps=(), silent_after=None):
    """The reference as a recording: after 0.3 s of silence, at `speed`, `volume`, with a gap of
    silence at each (second, length) of `gaps` (the sound resuming where it stopped), and silent
    from `silent_after` seconds of the recording on."""
    positions = numpy.arange(0, len(reference) - 1, speed)
    sound = numpy.interp(positions, numpy.arange(len(reference)), reference) * volume
    for at, length in sorted(gaps, reverse=True):
        split = int(at * RATE)
        sound = numpy.concatenate((sound[:split], silence(length), sound[split:]))
    recording = numpy.concatenate((silence(0.3), sound, silence(1)))
    if silent_after is not None:
        recording[int(silent_after * RATE):] = 0
    return numpy.round(recording)


def main():
    reference = tune(16)
    end = 14.0  # half a second before "ESC", well inside every recording
    cases = [
        ('the tune as played', played(reference), True),
        ('one underrun: 0.2 s of silence at 6.5 s', played(reference, gaps=[(6.5, 0.2)]), True),
        ('two underruns, at 4.5 s and 10.5 s',
         played(reference, gaps=[(4.5, 0.2), (10.5, 0.2)]), False),
        ('a rate 10 % high', played(reference, speed=1.1), False),
        ('silence after 5 s', played(reference, silent_after=5), False),
        ('half the volume', played(reference, volume=0.5), False),
        ('a gap that pushes the tune back 0.2 s in the last window',
         played(reference, gaps=[(13.3, 0.2)]), False),
    ]
    failed = 0
    for name, recording, passes in cases:
        passed, line = sound_match.check(recording, reference, 1, end)
        if passed == passes:
            print(f'ok: sound_match.py {"passes" if passes else "refuses"} {name}: {line}')
        else:
            print(f'FAIL: sound_match.py {"refuses" if passes else "passes"} {name}: {line}')
            failed += 1
    try:
        sound_match.check(silence(10), reference, 1, 9)
        print('FAIL: sound_match.py takes a silent recording')
        failed += 1
    except ValueError as error:
        print(f'ok: sound_match.py refuses a silent recording: {error}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
