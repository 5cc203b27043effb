#!/usr/bin/env python3
"""Draws the login screen's own artwork: login_bg.png (the background) and logo.png (the product mark).

Plain Python (zlib only), so anyone can change and redraw them: python3 draw_assets.py
"""
import math
import struct
import zlib


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples, 0..255."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                  + chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def clamp(v):
    return max(0, min(255, int(round(v))))


def background(width=1280, height=800):
    top_left = (236, 242, 255)
    bottom_right = (247, 249, 253)
    blobs = [  # centre x, centre y, radius (fractions of the width), colour, strength
        (0.12, 0.18, 0.42, (196, 212, 255), 0.55),
        (0.92, 0.95, 0.48, (205, 226, 255), 0.50),
        (0.78, 0.08, 0.22, (226, 233, 255), 0.45),
    ]
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            t = (x / width * 0.6 + y / height * 0.4)
            colour = mix(top_left, bottom_right, t)
            for bx, by, br, bc, strength in blobs:
                d = math.hypot(x - bx * width, y - by * width * height / width) / (br * width)
                if d < 1.0:
                    w = strength * (1.0 - d * d) ** 2
                    colour = mix(colour, bc, w)
            # Thin concentric arcs at the lower left, drawn very lightly.
            d = math.hypot(x + width * 0.05, y - height * 1.05)
            ring = abs((d % 90.0) - 45.0)
            if ring < 0.8 and d < width * 0.55:
                colour = mix(colour, (180, 196, 240), 0.18 * (1 - ring / 0.8))
            row.append((clamp(colour[0]), clamp(colour[1]), clamp(colour[2]), 255))
        rows.append(row)
    return width, height, rows


def rounded_box_distance(px, py, half, radius):
    qx = abs(px) - half + radius
    qy = abs(py) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def in_d(u, v, inset):
    """Inside the letter shape: a bar on the left and a half disc on the right, shrunk by `inset`."""
    left, centre, half_height = -0.20, -0.02, 0.27
    radius = half_height - inset
    if abs(v) > radius:
        return False
    if left + inset <= u <= centre:
        return True
    return u > centre and math.hypot(u - centre, v) <= radius


def logo(size=256, samples=3):
    start = (58, 91, 217)
    end = (96, 148, 255)
    rows = []
    c = size / 2.0
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    px = x + (sx + 0.5) / samples - c
                    py = y + (sy + 0.5) / samples - c
                    if rounded_box_distance(px, py, size * 0.5, size * 0.22) > 0:
                        continue
                    t = ((px + c) + (py + c)) / (2 * size)
                    colour = mix(start, end, t)
                    # The mark: a "D" drawn as a thick outline, in white.
                    u, v = px / size, py / size
                    if in_d(u, v, 0.0) and not in_d(u, v, 0.105):
                        colour = (255, 255, 255)
                    acc[0] += colour[0]
                    acc[1] += colour[1]
                    acc[2] += colour[2]
                    acc[3] += 255
            n = samples * samples
            alpha = acc[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                cover = acc[3] / 255
                row.append((clamp(acc[0] / cover), clamp(acc[1] / cover), clamp(acc[2] / cover), clamp(alpha)))
        rows.append(row)
    return size, size, rows


if __name__ == "__main__":
    write_png("login_bg.png", *background())
    write_png("logo.png", *logo())
