#!/usr/bin/env python3
"""Writes the program's five built-in sounds (our own synthesised tones) as
16-bit PCM WAVE files at 44,100 samples a second into src/resources/sounds/.

Run it again only to change a sound; the files are committed."""
import math
import os
import random
import struct
import wave

RATE = 44100
OUT = os.path.join(os.path.dirname(__file__), "..", "..", "src", "resources", "sounds")


def envelope(i, n, attack=0.01, release=0.05):
    t = i / RATE
    total = n / RATE
    a = min(1.0, t / attack) if attack > 0 else 1.0
    r = min(1.0, (total - t) / release) if release > 0 else 1.0
    return max(0.0, min(a, r))


def tone(freqs, seconds, level=0.6):
    n = round(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        # The frequency list is played in equal parts, one after the other.
        f = freqs[min(len(freqs) - 1, i * len(freqs) // n)]
        v = math.sin(2 * math.pi * f * t) + 0.3 * math.sin(2 * math.pi * 2 * f * t)
        out.append(level * envelope(i, n) * v / 1.3)
    return out


def burst(seconds, level=0.8, seed=7):
    rnd = random.Random(seed)
    n = round(seconds * RATE)
    out = []
    low = 0.0
    for i in range(n):
        t = i / RATE
        low = 0.7 * low + 0.3 * rnd.uniform(-1, 1)
        out.append(level * math.exp(-t * 9) * envelope(i, n, 0.002, 0.05) * low * 2.2)
    return out


def write(name, channels, samples):
    path = os.path.join(OUT, name)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        frames = bytearray()
        for i, v in enumerate(samples):
            s = int(max(-1.0, min(1.0, v)) * 32767)
            for c in range(channels):
                # A slight left/right difference so stereo is not just doubled mono.
                frames += struct.pack("<h", s if c == 0 else int(s * 0.9))
        w.writeframes(bytes(frames))


def main():
    os.makedirs(OUT, exist_ok=True)
    write("500.wav", 1, tone([880], 0.30))             # start line: ready
    write("501.wav", 1, tone([1320], 0.40))            # start line: go
    write("502.wav", 2, burst(0.50))                   # race start
    write("503.wav", 2, tone([1000], 0.20, 0.5))       # finish beep
    write("504.wav", 1, tone([660, 990], 0.58, 0.5))   # two-tone chime


if __name__ == "__main__":
    main()
