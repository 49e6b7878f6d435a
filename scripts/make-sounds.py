#!/usr/bin/env python3
"""Writes the program's own two short sounds, used when no OK.wav or NG.wav lies beside the
program: a rising two-tone chime for a match and a low double buzz for a mismatch.
Usage: scripts/make-sounds.py [FOLDER]   (default resources/sounds)"""
import math
import os
import struct
import sys
import wave

RATE = 22050


def tone(freq, seconds, volume=0.5, harmonics=(1.0,)):
    count = int(RATE * seconds)
    fade = int(RATE * 0.01)
    samples = []
    for i in range(count):
        t = i / RATE
        value = sum(a * math.sin(2 * math.pi * freq * (k + 1) * t) for k, a in enumerate(harmonics))
        value /= sum(harmonics)
        # Short fades at both ends avoid clicks.
        envelope = min(1.0, i / fade, (count - 1 - i) / fade)
        samples.append(volume * envelope * value)
    return samples


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "sounds")
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "OK.wav"), tone(880, 0.12) + silence(0.03) + tone(1320, 0.2))
    buzz = (1.0, 0.0, 0.33, 0.0, 0.2)
    write(os.path.join(folder, "NG.wav"), tone(220, 0.18, 0.6, buzz) + silence(0.07) + tone(220, 0.18, 0.6, buzz))


if __name__ == "__main__":
    main()
