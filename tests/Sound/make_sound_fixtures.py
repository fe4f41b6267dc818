#!/usr/bin/env python3
"""Writes the sound tests' fixtures: WAVE files in three format layouts and Ogg Vorbis items
encoded with oggenc (a fixed serial number, so every build writes the same files)."""
import argparse
import math
import os
import struct
import subprocess

RATE = 44100


def riff(chunks):
    body = b"WAVE" + b"".join(tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
                              for tag, data in chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def pattern(count):
    return bytes((i * 7 + 3) % 251 for i in range(count))


def pcm_wave():
    # 16-byte "fmt ": stereo, 16 bits.
    fmt = struct.pack("<HHIIHH", 1, 2, RATE, RATE * 4, 4, 16)
    return riff([(b"fmt ", fmt), (b"data", pattern(4000))])


def extensible_wave():
    # WAVE_FORMAT_EXTENSIBLE with 22 extra bytes: valid bits, channel mask, PCM sub-format GUID.
    guid = bytes.fromhex("0100000000001000800000aa00389b71")
    fmt = struct.pack("<HHIIHHH", 0xFFFE, 2, RATE, RATE * 4, 4, 16, 22) + struct.pack("<HI", 16, 3) + guid
    return riff([(b"fmt ", fmt), (b"data", pattern(4000))])


def float_wave():
    # IEEE float with a 16-byte "fmt " (no extra-byte count) and a LIST chunk before the data.
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    samples = b"".join(struct.pack("<f", math.sin(i * 0.05)) for i in range(1000))
    info = b"INFOISFT" + struct.pack("<I", 6) + b"tests\0"
    return riff([(b"fmt ", fmt), (b"LIST", info), (b"data", samples)])


def tone_wave(seconds, left_hz, right_hz, amplitude, channels=2):
    """A sine on each channel (right_hz is ignored for mono)."""
    frames = int(round(seconds * RATE))
    data = bytearray()
    for i in range(frames):
        t = i / RATE
        for hz in (left_hz, right_hz)[:channels]:
            data += struct.pack("<h", int(round(amplitude * 32767 * math.sin(2 * math.pi * hz * t))))
    fmt = struct.pack("<HHIIHH", 1, channels, RATE, RATE * 2 * channels, 2 * channels, 16)
    return riff([(b"fmt ", fmt), (b"data", bytes(data))])


def encode(oggenc, wave, output):
    source = output + ".wav"
    with open(source, "wb") as f:
        f.write(wave)
    subprocess.run([oggenc, "-Q", "-q", "5", "--serial", "20240", "-o", output, source], check=True)
    os.remove(source)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--oggenc", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    waves = (("pcm16.wav", pcm_wave()), ("extensible.wav", extensible_wave()), ("float.wav", float_wave()),
             # Static and 3-D sounds (3-D buffers take mono only): 4 s read in four pieces, and 1 s.
             ("mono4s.wav", tone_wave(4, 440, 0, 0.3, channels=1)),
             ("mono1s.wav", tone_wave(1, 880, 0, 0.3, channels=1)),
             # DirectShow: short items that complete often, and a level reference.
             ("blip300ms.wav", tone_wave(0.3, 660, 990, 0.3)),
             ("click50ms.wav", tone_wave(0.05, 1320, 1980, 0.3)),
             ("tone2s.wav", tone_wave(2, 440, 660, 0.5)))
    for name, wave in waves:
        with open(os.path.join(args.output, name), "wb") as f:
            f.write(wave)
    # 10 s: 440 Hz on the left, 660 Hz on the right.
    encode(args.oggenc, tone_wave(10, 440, 660, 0.5), os.path.join(args.output, "tone10s.ogg"))
    # 0.1 s, shorter than one streaming chunk.
    encode(args.oggenc, tone_wave(0.1, 1000, 1500, 0.4), os.path.join(args.output, "short.ogg"))


if __name__ == "__main__":
    main()
