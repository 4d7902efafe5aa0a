#!/usr/bin/env python3
# Draws the program's own art: the banner (392 x 101) and the window icon (48 x 48),
# card-table pictures built from simple shapes, written as PNG with the standard
# library only. Run it from any directory: python3 make_art.py [OUTPUT_DIR]
#
# Each pixel is the average of SS x SS samples; every sample is painted back to front
# by a list of shapes, each a test "is this point inside" plus a colour.

import math
import os
import struct
import sys
import zlib

SS = 4  # samples per pixel along each axis


def png_bytes(width, height, rgba_rows):
    """PNG (8-bit RGBA, no interlace) of rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in rgba_rows:
        raw.append(0)  # filter: none
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


# --- shapes: functions (x, y) -> bool in a local frame --------------------------------

def rounded_rect(w, h, r):
    def inside(x, y):
        if x < 0 or y < 0 or x > w or y > h:
            return False
        cx = min(max(x, r), w - r)
        cy = min(max(y, r), h - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def heart(size):
    # The classic implicit heart, point up at the bottom; size = full width.
    s = size / 2.3

    def inside(x, y):
        u = x / s
        v = -(y / s) + 0.15
        return (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0
    return inside


def diamond(size):
    a, b = size * 0.38, size * 0.5

    def inside(x, y):
        return abs(x) / a + abs(y) / b <= 1
    return inside


def spade(size):
    # an upside-down heart on a flared foot
    body = heart(size * 0.8)

    def inside(x, y):
        if body(x, -(y + size * 0.1)):
            return True
        if size * 0.05 <= y <= size * 0.5:
            t = (y - size * 0.05) / (size * 0.45)
            return abs(x) <= size * (0.04 + 0.18 * t * t)
        return False
    return inside


def club(size):
    r = size * 0.2

    def inside(x, y):
        for cx, cy in ((0, -size * 0.22), (-size * 0.22, size * 0.08), (size * 0.22, size * 0.08)):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                return True
        if abs(x) <= size * 0.08 and -size * 0.1 <= y <= size * 0.2:
            return True
        if size * 0.1 <= y <= size * 0.5:
            t = (y - size * 0.1) / (size * 0.4)
            return abs(x) <= size * (0.04 + 0.16 * t * t)
        return False
    return inside


def star(outer, inner, points=5):
    verts = []
    for i in range(points * 2):
        rad = outer if i % 2 == 0 else inner
        ang = -math.pi / 2 + i * math.pi / points
        verts.append((rad * math.cos(ang), rad * math.sin(ang)))
    return polygon(verts)


def polygon(verts):
    def inside(x, y):
        hit = False
        n = len(verts)
        for i in range(n):
            x1, y1 = verts[i]
            x2, y2 = verts[(i + 1) % n]
            if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                hit = not hit
        return hit
    return inside


def circle(r):
    return lambda x, y: x * x + y * y <= r * r


def ring(r_out, r_in):
    return lambda x, y: r_in * r_in <= x * x + y * y <= r_out * r_out


def placed(shape, cx, cy, angle_deg=0.0, scale=1.0):
    """The shape moved so its origin lies at (cx, cy), turned by angle_deg."""
    c = math.cos(math.radians(angle_deg))
    s = math.sin(math.radians(angle_deg))

    def inside(x, y):
        dx, dy = x - cx, y - cy
        lx = (c * dx + s * dy) / scale
        ly = (-s * dx + c * dy) / scale
        return shape(lx, ly)
    return inside


def bbox_of(shape_fn, box):
    """Skips the test outside a bounding box (x0, y0, x1, y1)."""
    x0, y0, x1, y1 = box

    def inside(x, y):
        return x0 <= x <= x1 and y0 <= y <= y1 and shape_fn(x, y)
    return inside


# --- a card: white face, thin border, corner pip and a big centre suit ----------------

RED = (200, 20, 30, 255)
BLACK = (25, 25, 30, 255)
WHITE = (252, 250, 244, 255)
EDGE = (120, 110, 90, 255)
GOLD = (226, 180, 60, 255)
GOLD_DARK = (150, 105, 25, 255)


def card_layers(cx, cy, w, h, angle, suit, colour):
    """Layers (shape, colour) of one card centred at (cx, cy)."""
    def local(shape, ox, oy):
        # a shape placed in card coordinates (origin at the card's centre)
        return placed(lambda x, y: shape(x - ox, y - oy), cx, cy, angle)

    reach = math.hypot(w, h) / 2 + 2
    box = (cx - reach, cy - reach, cx + reach, cy + reach)
    r = w * 0.12
    outline = lambda x, y: rounded_rect(w, h, r)(x + w / 2, y + h / 2)
    face = lambda x, y: rounded_rect(w - 2, h - 2, r - 1)(x + w / 2 - 1, y + h / 2 - 1)
    shadow = placed(lambda x, y: outline(x, y), cx + 2, cy + 2.5, angle)
    layers = [
        (bbox_of(shadow, (box[0], box[1], box[2] + 3, box[3] + 3)), (0, 0, 0, 70)),
        (bbox_of(local(outline, 0, 0), box), EDGE),
        (bbox_of(local(face, 0, 0), box), WHITE),
        (bbox_of(local(suit(w * 0.62), 0, h * 0.04), box), colour),
        (bbox_of(local(suit(w * 0.22), -w * 0.3, -h * 0.33), box), colour),
        (bbox_of(local(suit(w * 0.22), w * 0.3, h * 0.33), box), colour),
    ]
    return layers


def render(width, height, background, layers):
    rows = []
    inv = 1.0 / (SS * SS)
    offsets = [((i + 0.5) / SS, (j + 0.5) / SS) for j in range(SS) for i in range(SS)]
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for ox, oy in offsets:
                x, y = px + ox, py + oy
                r, g, b, a = background(x, y)
                for shape, colour in layers:
                    if shape(x, y):
                        cr, cg, cb, ca = colour(x, y) if callable(colour) else colour
                        t = ca / 255.0
                        # "over" compositing onto a possibly transparent base
                        out_a = t + a / 255.0 * (1 - t)
                        if out_a > 0:
                            base = a / 255.0 * (1 - t)
                            r = (cr * t + r * base) / out_a
                            g = (cg * t + g * base) / out_a
                            b = (cb * t + b * base) / out_a
                        a = out_a * 255.0
                acc[0] += r * a
                acc[1] += g * a
                acc[2] += b * a
                acc[3] += a
            alpha = acc[3] * inv
            if acc[3] > 0:
                px_rgba = (round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha))
            else:
                px_rgba = (0, 0, 0, 0)
            row.append(tuple(max(0, min(255, int(v))) for v in px_rgba))
        rows.append(row)
    return rows


def felt(x, y, w, h):
    # deep green baize, lighter in the middle, with a faint woven texture
    dx = (x - w * 0.55) / w
    dy = (y - h * 0.4) / h
    k = max(0.0, 1.0 - 1.6 * (dx * dx + dy * dy))
    weave = 4 * math.sin(x * 1.7) * math.sin(y * 1.9)
    return (10 + 18 * k + weave, 70 + 60 * k + weave, 35 + 25 * k + weave, 255)


def banner():
    w, h = 392, 101
    band_top = 75  # the credit labels sit on a cream ribbon across the bottom

    def background(x, y):
        if y >= band_top:
            shade = 246 - (y - band_top) * 0.9
            return (shade, shade - 10, shade - 36, 255)
        return felt(x, y, w, band_top)

    layers = []
    # gold rules framing the ribbon
    layers.append((lambda x, y: band_top - 2 <= y < band_top, GOLD))
    layers.append((lambda x, y: band_top <= y < band_top + 1, GOLD_DARK))
    layers.append((lambda x, y: h - 2 <= y, GOLD_DARK))
    # a fan of four cards on the left: the hand of the landlord
    for i, (suit, colour) in enumerate(((spade, BLACK), (heart, RED), (club, BLACK), (diamond, RED))):
        angle = -27 + i * 18
        layers += card_layers(38 + i * 17, 41 + abs(i - 1.5) * 2.5, 36, 52, angle, suit, colour)
    # two jokers' stars and a row of gold pips across the felt
    layers.append((bbox_of(placed(star(17, 7), 340, 34), (320, 14, 360, 56)), (0, 0, 0, 60)))
    layers.append((bbox_of(placed(star(16, 6.5), 338, 32), (318, 12, 358, 52)), GOLD))
    layers.append((bbox_of(placed(star(10, 4), 372, 56), (360, 44, 384, 68)), (240, 210, 120, 255)))
    for i, (suit, colour) in enumerate(((spade, GOLD), (heart, GOLD), (club, GOLD), (diamond, GOLD))):
        cx = 150 + i * 40
        layers.append((bbox_of(placed(suit(22), cx + 1, 38 + 1), (cx - 18, 18, cx + 20, 60)), (0, 0, 0, 80)))
        layers.append((bbox_of(placed(suit(22), cx, 38), (cx - 18, 18, cx + 18, 58)), colour))
    # chips stacked beside the stars
    for i in range(3):
        cy = 62 - i * 5
        layers.append((bbox_of(placed(circle(11), 300, cy + 1), (288, cy - 11, 312, cy + 13)), (0, 0, 0, 90)))
        layers.append((bbox_of(placed(circle(11), 300, cy), (288, cy - 12, 312, cy + 12)), (170, 20, 25, 255)))
        layers.append((bbox_of(placed(ring(8.5, 6.5), 300, cy), (290, cy - 10, 310, cy + 10)), WHITE))
    return w, h, render(w, h, background, layers)


def icon():
    w = h = 48

    def background(x, y):
        return (0, 0, 0, 0)

    tile = placed(lambda x, y: rounded_rect(46, 46, 9)(x + 23, y + 23), 24, 24)
    layers = [(tile, lambda x, y: felt(x, y, 48, 48))]
    layers.append((lambda x, y: tile(x, y) and not placed(
        lambda u, v: rounded_rect(43, 43, 7.5)(u + 21.5, v + 21.5), 24, 24)(x, y), GOLD))
    layers += card_layers(19, 25, 20, 28, -16, spade, BLACK)
    layers += card_layers(29, 24, 20, 28, 12, heart, RED)
    return w, h, render(w, h, background, layers)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, (w, h, rows) in (("banner.png", banner()), ("icon.png", icon())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(png_bytes(w, h, rows))
        print(f"wrote {name} ({w} x {h})")


if __name__ == "__main__":
    main()
