#!/usr/bin/env python3
"""Draws the application icon: a rounded blue tile with a white signal mark.

Writes 32x32.png, 128x128.png, 128x128@2x.png and 32x32.rgba (the raw pixels the executable embeds
as its window icon). Standard library only; run from this folder.
"""
import math
import struct
import zlib


def pixel(x, y, size):
    """RGBA of the pixel centre (x+.5, y+.5) in a size x size icon, with 4x4 supersampling."""
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(4):
        for sx in range(4):
            u = (x + (sx + 0.5) / 4) / size
            v = (y + (sy + 0.5) / 4) / size
            r, g, b, a = sample(u, v)
            acc[0] += r * a
            acc[1] += g * a
            acc[2] += b * a
            acc[3] += a
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return tuple(round(c / acc[3]) for c in acc[:3]) + (round(acc[3] / 16 * 255),)


def inside_rounded_square(u, v, margin=0.04, radius=0.22):
    lo, hi = margin, 1 - margin
    cx = min(max(u, lo + radius), hi - radius)
    cy = min(max(v, lo + radius), hi - radius)
    return (u - cx) ** 2 + (v - cy) ** 2 <= radius**2


def sample(u, v):
    if not inside_rounded_square(u, v):
        return (0, 0, 0, 0)
    # The dot and three arcs of a radiating signal, from the lower left corner.
    ox, oy = 0.27, 0.73
    d = math.hypot(u - ox, v - oy)
    angle = math.atan2(oy - v, u - ox)
    if d < 0.09:
        return (255, 255, 255, 1)
    if 0 <= angle <= math.pi / 2:
        for r in (0.25, 0.39, 0.53):
            if abs(d - r) < 0.045:
                return (255, 255, 255, 1)
    shade = 0.85 + 0.15 * (1 - v)
    return (round(37 * shade), round(99 * shade), round(235 * shade), 1)


def render(size):
    return [pixel(x, y, size) for y in range(size) for x in range(size)]


def write_png(path, size, pixels):
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in pixels[y * size:(y + 1) * size]) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


small = render(32)
write_png("32x32.png", 32, small)
with open("32x32.rgba", "wb") as out:
    out.write(b"".join(bytes(p) for p in small))
write_png("128x128.png", 128, render(128))
write_png("128x128@2x.png", 256, render(256))
