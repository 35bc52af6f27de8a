#!/usr/bin/env python3
"""Draws the program's icon (a white "V" on a blue tile, with an orange exchange badge) at
16, 32, 48 and 64 pixels, anti-aliased by supersampling, into varnel-assistant-SIZE.png beside
this script, and the same images as varnel-assistant.ico for the Windows program's resources.
Standard library only."""
import math
import os
import struct
import zlib

SAMPLES = 4  # per axis


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside_rounded_square(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return math.hypot(x - cx, y - cy) <= radius


def colour_at(x, y):
    """Colour of the point (x, y) of the 64-unit design, or None outside the icon."""
    badge = math.hypot(x - 47, y - 47) <= 13
    if badge:
        arrows = [((40, 43), (54, 43)), ((50, 39), (54, 43)), ((54, 51), (40, 51)), ((44, 55), (40, 51))]
        if any(segment_distance(x, y, *a, *b) <= 1.7 for a, b in arrows):
            return (255, 255, 255)
        return (242, 140, 40)
    if math.hypot(x - 47, y - 47) <= 15.5:
        return (255, 255, 255)  # white ring that sets the badge off the tile
    if not inside_rounded_square(x, y, 3, 3, 61, 61, 12):
        return None
    if min(segment_distance(x, y, 15, 15, 29, 45), segment_distance(x, y, 29, 45, 43, 15)) <= 4.5:
        return (255, 255, 255)
    shade = y / 64.0
    return (int(52 - 24 * shade), int(120 - 44 * shade), int(222 - 50 * shade))


def render(size):
    rows = []
    scale = 64.0 / size
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = colour_at((px + (sx + 0.5) / SAMPLES) * scale, (py + (sy + 0.5) / SAMPLES) * scale)
                    if colour:
                        r, g, b, covered = r + colour[0], g + colour[1], b + colour[2], covered + 1
            if covered:
                row += bytes([r // covered, g // covered, b // covered, 255 * covered // (SAMPLES * SAMPLES)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    """An icon file of PNG images (read by Windows Vista and later, and by Wine), smallest first."""
    header = struct.pack("<HHH", 0, 1, len(images))
    entries, data = b"", b""
    offset = len(header) + 16 * len(images)
    for size, image in images:
        # Width and height 0 stand for 256; every size here is smaller.
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + entries + data


if __name__ == "__main__":
    folder = os.path.dirname(os.path.abspath(__file__))
    images = []
    for size in (16, 32, 48, 64):
        images.append((size, render(size)))
        with open(os.path.join(folder, "varnel-assistant-%d.png" % size), "wb") as out:
            out.write(images[-1][1])
    with open(os.path.join(folder, "varnel-assistant.ico"), "wb") as out:
        out.write(ico(images))
