#!/usr/bin/env python3
# Writes the connect and disconnect sounds of the bundle: short two-note chimes, rising for "connect" and
# falling for "disconnect", as 16-bit mono WAV at 22050 Hz. Run it here after changing a note.
import math
import struct
import wave

RATE = 22050


def chime(notes, path):
    frames = bytearray()
    for frequency, seconds in notes:
        count = int(RATE * seconds)
        for i in range(count):
            t = i / RATE
            # A soft attack and an exponential decay keep the note from clicking.
            envelope = min(1.0, i / (RATE * 0.01)) * math.exp(-4.0 * t / seconds)
            sample = 0.45 * envelope * (math.sin(2 * math.pi * frequency * t) + 0.25 * math.sin(4 * math.pi * frequency * t))
            frames += struct.pack('<h', int(max(-1.0, min(1.0, sample)) * 32767))
    with wave.open(path, 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


chime([(660.0, 0.12), (990.0, 0.22)], 'connect.wav')
chime([(880.0, 0.12), (587.0, 0.22)], 'disconnect.wav')
