#!/usr/bin/env python3
# Writes the Windows forms of the program's art, drawn by ../../qt/resources/make_art.py:
# icon.ico (one 48 x 48 picture, 32-bit with alpha) and banner.bmp (392 x 101, 24-bit),
# for the resource script. Run it from any directory: python3 make_win_art.py [OUTPUT_DIR]

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "qt", "resources"))
import make_art  # noqa: E402


def bitmap_info(width, height, bits):
    # BITMAPINFOHEADER; an icon's DIB counts the XOR and AND images in its height.
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 0, 0, 0, 0)


def ico_bytes(width, height, rows):
    xor = bytearray()
    for row in reversed(rows):  # DIBs run bottom-up
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    image = bitmap_info(width, height * 2, 32) + bytes(xor) + bytes(mask)
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), 6 + 16)
    return header + entry + image


def bmp_bytes(width, height, rows):
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b, a in row:
            # Composite over white: the banner is opaque, but stay safe.
            line += bytes((
                (b * a + 255 * (255 - a)) // 255,
                (g * a + 255 * (255 - a)) // 255,
                (r * a + 255 * (255 - a)) // 255,
            ))
        line += bytes(stride - len(line))
        pixels += line
    info = bitmap_info(width, height, 24)
    offset = 14 + len(info)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + info + bytes(pixels)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    w, h, rows = make_art.icon()
    with open(os.path.join(out, "icon.ico"), "wb") as f:
        f.write(ico_bytes(w, h, rows))
    print(f"wrote icon.ico ({w} x {h})")
    w, h, rows = make_art.banner()
    with open(os.path.join(out, "banner.bmp"), "wb") as f:
        f.write(bmp_bytes(w, h, rows))
    print(f"wrote banner.bmp ({w} x {h})")


if __name__ == "__main__":
    main()
