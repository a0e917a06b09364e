#!/usr/bin/env python3
"""Draws the action icons under assets/images: white line art on a
transparent background, 96 x 96, antialiased by supersampling."""
import math
import os
import struct
import sys
import zlib

SIZE = 96
SS = 4  # supersampling per axis


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def lines(points, width):
    segs = list(zip(points, points[1:]))
    return lambda x, y: any(seg_dist(x, y, *a, *b) <= width / 2 for a, b in segs)


def arc(cx, cy, r, a0, a1, width):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > width / 2:
            return False
        ang = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (ang - a0) % 360 <= (a1 - a0) % 360
    return inside


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def triangle(a, b, c):
    def sign(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])

    def inside(x, y):
        p = (x, y)
        d1, d2, d3 = sign(p, a, b), sign(p, b, c), sign(p, c, a)
        neg = d1 < 0 or d2 < 0 or d3 < 0
        pos = d1 > 0 or d2 > 0 or d3 > 0
        return not (neg and pos)
    return inside


W = 7
ICONS = {
    "ic_open": [lines([(14, 28), (38, 28), (44, 34), (82, 34), (82, 74), (14, 74), (14, 28)], W)],
    "ic_queue": [lines([(18, 26), (78, 26)], W), lines([(18, 48), (78, 48)], W),
                 lines([(18, 70), (58, 70)], W), triangle((64, 62), (64, 78), (80, 70))],
    "ic_info": [arc(48, 48, 34, 0, 359.9, W), disc(48, 30, 5), lines([(48, 44), (48, 68)], W + 1)],
    "ic_reload": [arc(48, 50, 28, 300, 240, W), triangle((66, 14), (84, 30), (62, 36))],
    "ic_download": [lines([(48, 14), (48, 58)], W), lines([(28, 40), (48, 60), (68, 40)], W),
                    lines([(18, 80), (78, 80)], W)],
    "ic_feedback": [lines([(14, 18), (82, 18), (82, 64), (40, 64), (24, 80), (24, 64), (14, 64), (14, 18)], W),
                    lines([(48, 28), (48, 46)], W), disc(48, 55, 4)],
    "ic_back": [lines([(80, 48), (18, 48)], W + 1), lines([(42, 24), (18, 48), (42, 72)], W + 1)],
}


def render(shapes):
    rows = []
    for y in range(SIZE):
        row = bytearray([0])
        for x in range(SIZE):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    px, py = x + (sx + 0.5) / SS, y + (sy + 0.5) / SS
                    if any(s(px, py) for s in shapes):
                        hits += 1
            row += bytes([255, 255, 255, round(255 * hits / (SS * SS))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "assets", "images")
    os.makedirs(out, exist_ok=True)
    for name, shapes in ICONS.items():
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(png(render(shapes)))


if __name__ == "__main__":
    main()
