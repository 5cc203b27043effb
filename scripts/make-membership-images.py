#!/usr/bin/env python3
"""Draws the member centre's small pictures (our own artwork) as PNG files:
points_sparkle.png (a four-pointed violet sparkle with a small companion), ali_icon.png (a wallet on a blue tile)
and wx_icon.png (a speech bubble on a green tile). Run from anywhere; writes into
app/account/membership/qml/assets/."""
import math
import os
import struct
import zlib

SUPERSAMPLE = 4


def write_png(path, size, pixel):
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    u = (x + (sx + 0.5) / SUPERSAMPLE) / size
                    v = (y + (sy + 0.5) / SUPERSAMPLE) / size
                    r, g, b, a = pixel(u, v)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SUPERSAMPLE * SUPERSAMPLE
            alpha = acc[3] / n
            if alpha > 0:
                colour = [min(255, round(acc[i] / acc[3])) for i in range(3)]
            else:
                colour = [0, 0, 0]
            row += bytes(colour + [round(alpha * 255)])
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


def sparkle_inside(u, v, cx, cy, radius):
    # A four-pointed star: |dx|^p + |dy|^p <= r^p with p < 1 gives the concave sides.
    dx, dy = abs(u - cx) / radius, abs(v - cy) / radius
    return dx ** 0.5 + dy ** 0.5 <= 1.0


def points_sparkle(u, v):
    violet = (123, 97, 255)
    pink = (236, 120, 255)
    if sparkle_inside(u, v, 0.44, 0.56, 0.42):
        t = max(0.0, min(1.0, (u + v) / 2))
        colour = tuple(round(violet[i] * (1 - t) + pink[i] * t) for i in range(3))
        return colour + (1.0,)
    if sparkle_inside(u, v, 0.80, 0.20, 0.17):
        return pink + (1.0,)
    return (0, 0, 0, 0.0)


def rounded_tile(u, v, radius=0.22):
    qx = max(abs(u - 0.5) - (0.5 - radius), 0.0)
    qy = max(abs(v - 0.5) - (0.5 - radius), 0.0)
    return math.hypot(qx, qy) <= radius


def wallet_icon(u, v):
    blue = (8, 160, 233)
    if not rounded_tile(u, v):
        return (0, 0, 0, 0.0)
    white = (255, 255, 255, 1.0)
    body = 0.2 <= u <= 0.8 and 0.3 <= v <= 0.74
    flap = 0.56 <= u <= 0.86 and 0.44 <= v <= 0.6
    clasp = math.hypot(u - 0.66, v - 0.52) <= 0.04
    if clasp:
        return blue + (1.0,)
    if body or flap:
        return white
    return blue + (1.0,)


def bubble_icon(u, v):
    green = (0, 200, 0)
    if not rounded_tile(u, v):
        return (0, 0, 0, 0.0)
    white = (255, 255, 255, 1.0)
    in_bubble = ((u - 0.5) / 0.32) ** 2 + ((v - 0.46) / 0.25) ** 2 <= 1.0
    tail = 0.28 <= u <= 0.42 and 0.6 <= v <= 0.8 and (u - 0.28) >= (v - 0.6) * 0.7
    eyes = math.hypot(u - 0.4, v - 0.46) <= 0.04 or math.hypot(u - 0.6, v - 0.46) <= 0.04
    if (in_bubble or tail) and not eyes:
        return white
    return green + (1.0,)


if __name__ == "__main__":
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(root, "app", "account", "membership", "qml", "assets")
    os.makedirs(target, exist_ok=True)
    write_png(os.path.join(target, "points_sparkle.png"), 64, points_sparkle)
    write_png(os.path.join(target, "ali_icon.png"), 36, wallet_icon)
    write_png(os.path.join(target, "wx_icon.png"), 36, bubble_icon)
