#!/usr/bin/env python3
"""Renders a score (resources/music/*.score) to a 44.1 kHz 16-bit stereo WAVE file.

The piece is a loop: every note and every reverb tail that runs past the end of the piece
continues at its beginning, as if the piece had been played once before, so the loop point
has no seam. The instruments are additive: a warm pad, an electric piano playing the chords
as an arpeggio, a round bass, a soft flute-like lead, bells, and a gentle groove of kick,
shaker and rim, all through one stereo reverb.

The output is the same bytes on every machine: the signal uses only additions,
multiplications, divisions, square roots and rounding, which IEEE arithmetic gives exactly,
with sine and exponential computed here from polynomials (the library versions may differ
in their last bit between processors)."""
import argparse
import functools
import re
import struct

import numpy as np

RATE = 44100
PEAK = 0.7  # -3.1 dBFS before encoding, so the decoded peak stays below -1 dBFS
LN2 = 0.6931471805599453
LN2_HI = 0.693145751953125
LN2_LO = 1.4286068203094173e-06
TWO_PI = 6.283185307179586

# ---- Exact elementary functions ----


def sin_cycles(phase):
    """sin(2 pi phase), phase in cycles."""
    x = phase - np.floor(phase + 0.5)  # [-0.5, 0.5)
    x = np.where(x > 0.25, 0.5 - x, x)
    x = np.where(x < -0.25, -0.5 - x, x)
    t = x * TWO_PI  # [-pi/2, pi/2]
    t2 = t * t
    p = 1.0 - t2 / 156.0
    for d in (110.0, 72.0, 42.0, 20.0, 6.0):
        p = 1.0 - t2 / d * p
    return t * p


def exp_(x):
    x = np.maximum(np.asarray(x, dtype=np.float64), -700.0)
    k = np.floor(x * (1.0 / LN2) + 0.5)
    r = x - k * LN2_HI - k * LN2_LO
    p = 1.0 + r / 13.0
    for d in range(12, 0, -1):
        p = 1.0 + r / d * p
    return np.ldexp(p, k.astype(np.int64))


def semitones(n):
    """The frequency ratio of n equal-tempered semitones."""
    return float(exp_(np.float64(n) * (LN2 / 12.0)))


def midi_frequency(note):
    return 440.0 * semitones(note - 69)


def hash_unit(*keys):
    """A repeatable value in [0, 1) for the given integers (splitmix64)."""
    h = 0x9E3779B97F4A7C15
    for key in keys:
        h = (h ^ (key & 0xFFFFFFFFFFFFFFFF)) & 0xFFFFFFFFFFFFFFFF
        h = (h + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        h = ((h ^ (h >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        h = ((h ^ (h >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        h ^= h >> 31
    return (h >> 11) / float(1 << 53)


def noise(count, seed):
    """White noise in [-1, 1), counter-based so it needs no state."""
    i = np.arange(count, dtype=np.uint64) + np.uint64(seed * 0x1000003)
    with np.errstate(over="ignore"):
        z = i * np.uint64(0x9E3779B97F4A7C15)
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        z = z ^ (z >> np.uint64(31))
    return (z >> np.uint64(11)).astype(np.float64) * (2.0 / float(1 << 53)) - 1.0


# ---- The score ----

NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
CHORD_QUALITIES = {
    "": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10), "maj7": (0, 4, 7, 11), "m7": (0, 3, 7, 10),
    "sus4": (0, 5, 7), "7sus4": (0, 5, 7, 10), "maj9": (0, 4, 7, 11, 14), "m9": (0, 3, 7, 10, 14),
    "9": (0, 4, 7, 10, 14), "6": (0, 4, 7, 9), "add9": (0, 4, 7, 14),
}


def parse_note(text):
    m = re.fullmatch(r"([A-G])([#b]?)(-?\d)", text)
    if not m:
        raise ValueError("bad note " + text)
    pitch = NOTE_NAMES[m.group(1)] + {"#": 1, "b": -1, "": 0}[m.group(2)]
    return 12 * (int(m.group(3)) + 1) + pitch


def parse_chord(text):
    m = re.fullmatch(r"([A-G])([#b]?)(.*)", text)
    if not m or m.group(3) not in CHORD_QUALITIES:
        raise ValueError("bad chord " + text)
    root = NOTE_NAMES[m.group(1)] + {"#": 1, "b": -1, "": 0}[m.group(2)]
    return root, CHORD_QUALITIES[m.group(3)]


class Score:
    def __init__(self, path):
        self.tempo = 72.0
        self.meter = 4
        self.grooves = {}
        self.sections = {}
        self.form = []
        current = None
        for number, raw in enumerate(open(path, encoding="utf-8"), 1):
            line = raw.rstrip()
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            words = line.split()
            try:
                if not raw[0].isspace():
                    current = self.top_level(words)
                else:
                    self.inner(current, words, line)
            except (ValueError, KeyError, IndexError) as error:
                raise SystemExit("%s:%d: %s" % (path, number, error))
        for name in self.form:
            if name not in self.sections:
                raise SystemExit("form names a missing section " + name)

    def top_level(self, words):
        if words[0] == "tempo":
            self.tempo = float(words[1])
        elif words[0] == "meter":
            self.meter = int(words[1])
        elif words[0] == "groove":
            self.grooves[words[1]] = {}
            return ("groove", words[1])
        elif words[0] == "section":
            self.sections[words[1]] = {"layers": [], "groove": None, "chords": [], "melody": [], "bells": []}
            return ("section", words[1])
        elif words[0] == "form":
            self.form = words[1:]
        else:
            raise ValueError("unknown line " + words[0])
        return None

    def inner(self, current, words, line):
        kind, name = current
        if kind == "groove":
            if len(words[1]) != 16:
                raise ValueError("a groove line has 16 steps")
            self.grooves[name][words[0]] = words[1]
            return
        section = self.sections[name]
        if words[0] == "layers":
            section["layers"] = words[1:]
        elif words[0] == "groove":
            section["groove"] = words[1]
        elif words[0] == "chords":
            for bar in line.split(None, 1)[1].split("|"):
                chords = [parse_chord(c) for c in bar.split()]
                if len(chords) not in (1, 2):
                    raise ValueError("one or two chords a bar")
                section["chords"].append(chords)
        elif words[0] in ("melody", "bells"):
            for bar in line.split(None, 1)[1].split("|"):
                notes = []
                for token in bar.split():
                    name_text, beats = token.split(":")
                    notes.append((None if name_text == "r" else parse_note(name_text), float(beats)))
                if abs(sum(b for _, b in notes) - self.meter) > 1e-9:
                    raise ValueError("a bar of %s holds %g beats" % (words[0], sum(b for _, b in notes)))
                section[words[0]].append(notes)
        else:
            raise ValueError("unknown section line " + words[0])


# ---- Mixing ----


class Mix:
    """Dry stereo and a stereo reverb send, all circular over the loop's length."""

    def __init__(self, length):
        self.length = length
        self.dry = np.zeros((2, length))
        self.send = np.zeros((2, length))

    def add(self, start, signal, pan, level, send):
        """Adds a mono signal (or a (2, n) stereo one) at sample start, wrapping at the end."""
        if signal.ndim == 1:
            left = np.sqrt(np.float64((1.0 - pan) * 0.5))
            right = np.sqrt(np.float64((1.0 + pan) * 0.5))
            signal = np.vstack((signal * left, signal * right))
        signal = signal * level
        position = start % self.length
        done = 0
        while done < signal.shape[1]:
            piece = min(signal.shape[1] - done, self.length - position)
            self.dry[:, position:position + piece] += signal[:, done:done + piece]
            self.send[:, position:position + piece] += signal[:, done:done + piece] * send
            done += piece
            position = 0


@functools.lru_cache(maxsize=256)
def decay_curve(count, seconds):
    """exp(-t / seconds) over count samples; shared by every note of the same length."""
    curve = exp_(-(np.arange(count, dtype=np.float64) / RATE) / seconds)
    curve.flags.writeable = False
    return curve


@functools.lru_cache(maxsize=256)
def envelope(count, attack, decay, release_at, release):
    """Attack ramp, exponential decay (time constant decay seconds, 0 = none), and a release
    ramp starting at sample release_at."""
    t = np.arange(count, dtype=np.float64) / RATE
    env = np.minimum(t / attack, 1.0) if attack > 0 else np.ones(count)
    if decay > 0:
        env = env * decay_curve(count, decay)
    tail = (t - release_at / RATE) / release
    env = env * np.clip(1.0 - tail, 0.0, 1.0)
    env.flags.writeable = False
    return env


def additive(frequency, count, partials, phase_offset=0.0, vibrato=None):
    """Sum of partials (ratio, amplitude, decay seconds or 0) of a tone."""
    t = np.arange(count, dtype=np.float64) / RATE
    phase = frequency * t
    if vibrato is not None:
        rate, depth, delay = vibrato
        # Frequency f (1 + depth g(t) sin(2 pi rate t)), integrated with g held as a ramp.
        ramp = np.clip((t - delay) / 0.4, 0.0, 1.0)
        phase = phase + ramp * (frequency * depth / (TWO_PI * rate)) * (1.0 - sin_cycles(rate * t + 0.25))
    phase = phase + phase_offset
    out = np.zeros(count)
    # Whole-number partials follow from the fundamental: sin(n a) = 2 cos(a) sin((n-1) a) - sin((n-2) a).
    harmonics = {}
    whole = sorted(int(r) for r, _, _ in partials if r == int(r))
    if whole:
        cosine = 2.0 * sin_cycles(phase + 0.25)
        previous, current = np.zeros(count), sin_cycles(phase)
        for n in range(1, whole[-1] + 1):
            if n in whole:
                harmonics[n] = current
            previous, current = current, cosine * current - previous
    for ratio, amplitude, decay in partials:
        if frequency * ratio >= RATE * 0.45:
            continue
        part = harmonics[int(ratio)] if ratio in harmonics else sin_cycles(phase * ratio)
        part = part * amplitude
        if decay > 0:
            part = part * decay_curve(count, decay)
        out += part
    return out


# ---- Instruments ----


def pad_voices(notes, seconds):
    attack, release = 1.1, 1.6
    count = int((seconds + release) * RATE)
    env = envelope(count, attack, 0, int(seconds * RATE), release)
    partials = [(1, 1.0, 0), (2, 0.31, 0), (3, 0.15, 0), (4, 0.095, 0), (5, 0.065, 0), (6, 0.047, 0)]
    left = np.zeros(count)
    right = np.zeros(count)
    for i, note in enumerate(notes):
        f = midi_frequency(note)
        left += additive(f * semitones(-0.06), count, partials, phase_offset=0.11 * i)
        right += additive(f * semitones(0.06), count, partials, phase_offset=0.37 * i)
    return np.vstack((left * env, right * env))


def piano(note, seconds, velocity):
    f = midi_frequency(note)
    release = 0.25
    count = int((seconds + release) * RATE)
    partials = [(1, 1.0, 2.2), (2, 0.45, 1.1), (3, 0.18, 0.6), (4, 0.09, 0.35), (5, 0.05, 0.25), (7, 0.02, 0.12)]
    tone = additive(f, count, partials)
    # The tine's soft bell partial.
    tone += additive(f * 7.1, count, [(1, 0.03 * velocity, 0.08)])
    return tone * envelope(count, 0.004, 0, int(seconds * RATE), release) * velocity


def bass(note, seconds, velocity):
    f = midi_frequency(note)
    release = 0.12
    count = int((seconds + release) * RATE)
    tone = additive(f, count, [(1, 1.0, 0), (2, 0.28, 1.2), (3, 0.08, 0.5)])
    return tone * envelope(count, 0.012, 1.8, int(seconds * RATE), release) * velocity


def lead(note, seconds, velocity):
    f = midi_frequency(note)
    release = 0.3
    count = int((seconds + release) * RATE)
    partials = [(1, 1.0, 0), (2, 0.22, 0), (3, 0.2, 0), (4, 0.05, 0), (5, 0.05, 0)]
    tone = additive(f, count, partials, vibrato=(5.0, 0.004, 0.35))
    breath = noise(count, note) * decay_curve(count, 0.05) * 0.02
    return (tone + breath) * envelope(count, 0.07, 5.0, int(seconds * RATE), release) * velocity


def bell(note, seconds, velocity):
    f = midi_frequency(note)
    count = int((seconds + 2.5) * RATE)
    partials = [(1, 1.0, 1.8), (2.0, 0.35, 0.9), (3.01, 0.14, 0.45), (4.1, 0.07, 0.25)]
    return additive(f, count, partials) * envelope(count, 0.003, 0, count, 1) * velocity


def kick(velocity):
    count = int(0.5 * RATE)
    t = np.arange(count, dtype=np.float64) / RATE
    # Frequency 48 + 62 e^(-t/0.035) Hz, integrated.
    phase = 48.0 * t + 62.0 * 0.035 * (1.0 - exp_(-t / 0.035))
    return sin_cycles(phase) * envelope(count, 0.002, 0.16, count, 1) * velocity


def shaker(velocity, seed):
    count = int(0.18 * RATE)
    n = noise(count + 2, seed)
    bright = n[2:] - 2.0 * n[1:-1] + n[:-2]  # second difference: the high end only
    return bright * envelope(count, 0.006, 0.035, count, 1) * (0.25 * velocity)


def rim(velocity):
    count = int(0.12 * RATE)
    tone = additive(1180.0, count, [(1, 1.0, 0.025), (1.62, 0.5, 0.018)])
    return tone * envelope(count, 0.001, 0, count, 1) * velocity


# ---- Arrangement ----


def pad_notes(root, intervals):
    """Chord tones in close position between G3 and F#4."""
    notes = sorted({55 + (root + i - 55) % 12 for i in intervals})
    return notes


def arpeggio_notes(root, intervals):
    base = 48 + (root - 48) % 12  # the root between C3 and B3
    notes = [base + i for i in intervals if i != 0] + [base + 12]
    return [base] + sorted(notes)


def bass_root(root):
    return 36 + (root - 36) % 12  # between C2 and B2


class Renderer:
    def __init__(self, score):
        self.score = score
        self.beat = 60.0 / score.tempo
        bars = sum(len(score.sections[name]["chords"]) for name in score.form)
        self.length = int(round(bars * score.meter * self.beat * RATE))
        self.mix = Mix(self.length)
        self.event = 0

    def at(self, beats, jitter=0.006):
        """Sample position of a beat, moved a little as a player would."""
        self.event += 1
        offset = (hash_unit(self.event, 1) - 0.5) * 2.0 * jitter
        return int(round((beats * self.beat + offset) * RATE))

    def touch(self, velocity):
        return velocity * (0.92 + 0.16 * hash_unit(self.event, 2))

    def render(self):
        bar_beat = 0.0
        for name in self.score.form:
            section = self.score.sections[name]
            for bar, chords in enumerate(section["chords"]):
                start = bar_beat + bar * self.score.meter
                self.chords(start, chords, section["layers"])
                if section["groove"]:
                    self.groove(start, self.score.grooves[section["groove"]])
            for part, render in (("melody", self.melody_note), ("bells", self.bell_note)):
                beat = bar_beat
                for bar in section[part]:
                    for note, beats in bar:
                        if note is not None:
                            render(beat, note, beats)
                        beat += beats
            bar_beat += len(section["chords"]) * self.score.meter
        return self.mix

    def chords(self, start, chords, layers):
        span = self.score.meter / len(chords)
        for index, (root, intervals) in enumerate(chords):
            at = start + index * span
            if "pad" in layers:
                self.mix.add(self.at(at, 0), pad_voices(pad_notes(root, intervals), span * self.beat), 0, 0.030, 0.4)
            if "piano" in layers:
                notes = arpeggio_notes(root, intervals)
                order = [0, 2, 3, 4, 3, 2, 1, 2]
                for step in range(int(span * 2)):
                    note = notes[min(order[step], len(notes) - 1)]
                    velocity = 0.9 if step == 0 else 0.55 + 0.1 * (step % 2 == 0)
                    pos = self.at(at + step * 0.5)
                    self.mix.add(pos, piano(note, 1.4 * self.beat, self.touch(velocity)), -0.3 + 0.08 * (step % 4), 0.085, 0.3)
            if "bass" in layers:
                root_note = bass_root(root)
                fifth = root_note + 7 if root_note + 7 <= 47 else root_note - 5
                pattern = [(0, 2.5, root_note, 1.0), (2.5, 0.5, root_note, 0.6), (3, 1, fifth, 0.75)]
                if len(chords) == 2:
                    pattern = [(0, 1.5, root_note, 1.0), (1.5, 0.5, root_note, 0.55)]
                for offset, beats, note, velocity in pattern:
                    pos = self.at(at + offset)
                    self.mix.add(pos, bass(note, beats * self.beat * 0.95, self.touch(velocity)), 0.0, 0.15, 0.05)

    def groove(self, start, groove):
        levels = {"x": 1.0, "o": 0.6, "-": 0.3}
        for instrument, steps in groove.items():
            for step, mark in enumerate(steps):
                if mark == ".":
                    continue
                pos = self.at(start + step * 0.25, 0.004)
                velocity = self.touch(levels[mark])
                if instrument == "kick":
                    self.mix.add(pos, kick(velocity), 0.0, 0.26, 0.08)
                elif instrument == "shaker":
                    self.mix.add(pos, shaker(velocity, self.event), 0.35, 0.35, 0.2)
                elif instrument == "rim":
                    self.mix.add(pos, rim(velocity), -0.25, 0.15, 0.3)
                else:
                    raise SystemExit("unknown groove instrument " + instrument)

    def melody_note(self, beat, note, beats):
        pos = self.at(beat, 0.01)
        self.mix.add(pos, lead(note, beats * self.beat * 0.97, self.touch(0.9)), 0.15, 0.16, 0.35)

    def bell_note(self, beat, note, beats):
        pos = self.at(beat, 0.004)
        self.mix.add(pos, bell(note, beats * self.beat, self.touch(0.8)), -0.2, 0.07, 0.5)


# ---- Reverb ----

COMBS = (1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617)
ALLPASSES = (556, 441, 341, 225)
STEREO_SPREAD = 23


def comb(x, delay, feedback):
    """y[n] = x[n] + feedback * (y[n-d] + y[n-d-1]) / 2, a block of d samples at a time."""
    y = np.zeros(len(x) + delay + 1)
    xp = np.concatenate((np.zeros(delay + 1), x))
    for start in range(delay + 1, len(xp), delay):
        end = min(start + delay, len(xp))
        n = end - start
        y[start:end] = xp[start:end] + feedback * 0.5 * (y[start - delay:start - delay + n] + y[start - delay - 1:start - delay - 1 + n])
    return y[delay + 1:]


def allpass(x, delay, gain):
    """y[n] = -gain x[n] + x[n-d] + gain y[n-d]."""
    y = np.zeros(len(x) + delay)
    xp = np.concatenate((np.zeros(delay), x))
    for start in range(delay, len(xp), delay):
        end = min(start + delay, len(xp))
        n = end - start
        y[start:end] = -gain * xp[start:end] + xp[start - delay:start - delay + n] + gain * y[start - delay:start - delay + n]
    return y[delay:]


def reverb(send, preroll):
    """Stereo reverb of a loop: the last preroll samples run first, so the tails of the end
    sound at the beginning."""
    wet = np.zeros_like(send)
    for channel in range(2):
        x = np.concatenate((send[channel, -preroll:], send[channel]))
        spread = STEREO_SPREAD * channel
        out = np.zeros_like(x)
        for delay in COMBS:
            out += comb(x, delay + spread, 0.83)
        out *= 1.0 / len(COMBS)
        for delay in ALLPASSES:
            out = allpass(out, delay + spread, 0.5)
        wet[channel] = out[preroll:]
    return wet


def write_wave(path, stereo):
    peak = float(np.max(np.abs(stereo)))
    scaled = stereo * (PEAK / peak) * 32767.0
    samples = np.floor(scaled + 0.5).astype("<i2")
    frames = samples.T.reshape(-1).tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16))
        f.write(b"data" + struct.pack("<I", len(frames)) + frames)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("score")
    parser.add_argument("output")
    args = parser.parse_args()
    mix = Renderer(Score(args.score)).render()
    wet = reverb(mix.send, min(mix.length, 6 * RATE))
    write_wave(args.output, mix.dry + wet * 1.6)


if __name__ == "__main__":
    main()
