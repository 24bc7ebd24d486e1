#!/usr/bin/env python3
"""Writes the program's generated media into a folder: the four WAVE sound
cues (139-142) and the program icon (128).

    make_media.py OUTPUT_DIR

Only the standard library is used; the output is the same on every run.
"""
import math
import os
import struct
import sys
import wave

# id: (file, channels, rate, bits, seconds, notes)
# notes: (start s, frequency Hz, duration s) -- each note is a decaying tone.
SOUNDS = {
    139: ("gateclose.wav", 2, 44100, 16, 1.15,
          [(0.00, 1046.5, 0.55), (0.30, 784.0, 0.85)]),
    140: ("selectready.wav", 2, 11025, 8, 3.98,
          [(0.00, 523.3, 1.2), (0.12, 659.3, 1.4), (0.24, 784.0, 3.7)]),
    141: ("gateopen.wav", 2, 44100, 16, 1.62,
          [(0.00, 784.0, 0.5), (0.22, 1046.5, 0.5), (0.44, 1318.5, 1.18)]),
    142: ("selectnotready.wav", 2, 11025, 8, 4.76,
          [(0.00, 233.1, 1.6), (0.35, 220.0, 4.4)]),
}


def sample(t, notes):
    value = 0.0
    for start, frequency, duration in notes:
        local = t - start
        if 0.0 <= local < duration:
            attack = min(1.0, local / 0.01)
            decay = math.exp(-4.0 * local / duration) * (1.0 - local / duration)
            tone = math.sin(2 * math.pi * frequency * local)
            tone += 0.3 * math.sin(4 * math.pi * frequency * local)
            value += 0.35 * attack * decay * tone
    return max(-1.0, min(1.0, value))


def write_sound(path, channels, rate, bits, seconds, notes):
    frames = int(round(rate * seconds))
    data = bytearray()
    for i in range(frames):
        v = sample(i / rate, notes)
        if bits == 16:
            one = struct.pack("<h", int(round(v * 32767)))
        else:
            one = struct.pack("<B", int(round(128 + v * 127)))
        data += one * channels
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(bits // 8)
        out.setframerate(rate)
        out.writeframes(bytes(data))


def icon_pixel(x, y, size):
    """RGBA of the icon: an orange rounded square with a white T and a
    small green lamp."""
    s = size / 32.0
    r = 6 * s
    dx = max(r - x, 0, x - (size - 1 - r))
    dy = max(r - y, 0, y - (size - 1 - r))
    if dx * dx + dy * dy > r * r:
        return (0, 0, 0, 0)
    if 6 * s <= y < 11 * s and 6 * s <= x < 26 * s:
        return (255, 255, 255, 255)
    if 11 * s <= y < 27 * s and 13 * s <= x < 19 * s:
        return (255, 255, 255, 255)
    if (x - 25 * s) ** 2 + (y - 24 * s) ** 2 <= (3.2 * s) ** 2:
        return (0, 200, 0, 255)
    return (253, 140, 2, 255)


def icon_image(size):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(size):
            r, g, b, a = icon_pixel(x, y, size)
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    xor = b"".join(rows)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        bits = bytearray(mask_stride)
        for x in range(size):
            if icon_pixel(x, y, size)[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + bytes(mask)


def write_icon(path):
    images = [icon_image(32), icon_image(16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, channels, rate, bits, seconds, notes in SOUNDS.values():
        write_sound(os.path.join(folder, name), channels, rate, bits, seconds, notes)
    write_icon(os.path.join(folder, "tolvane.ico"))


if __name__ == "__main__":
    main()
