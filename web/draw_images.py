#!/usr/bin/env python3
"""Draws the images the web pages name, in the formats their names say
(GIF and BMP; the two .jpg names hold PNG data, which every browser
recognises by its content) into images/ beside this script, the folder
installed as the images directory. To redraw them:
    python3 web/draw_images.py
Only the standard library is used."""
import os
import struct
import zlib

# A 5x7 capital font for the few words the images carry.
FONT = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'Q': ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    ' ': ["00000"] * 7,
}

WHITE = (255, 255, 255)
NAVY = (16, 42, 92)
STEEL = (70, 110, 160)
GREY = (150, 150, 150)
RED = (200, 30, 30)
DARK = (40, 40, 40)
YELLOW = (240, 190, 40)
GREEN = (40, 150, 60)


def canvas(width, height, colour):
    return [[colour] * width for _ in range(height)]


def rect(image, x0, y0, x1, y1, colour):
    for y in range(max(y0, 0), min(y1, len(image))):
        for x in range(max(x0, 0), min(x1, len(image[0]))):
            image[y][x] = colour


def disc(image, cx, cy, radius, colour):
    for y in range(len(image)):
        for x in range(len(image[0])):
            if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                image[y][x] = colour


def text(image, x, y, words, scale, colour):
    for letter in words:
        for row, bits in enumerate(FONT[letter]):
            for column, bit in enumerate(bits):
                if bit == "1":
                    rect(image, x + column * scale, y + row * scale,
                         x + (column + 1) * scale, y + (row + 1) * scale, colour)
        x += 6 * scale


def text_width(words, scale):
    return len(words) * 6 * scale - scale


def printer_glyph(image, x, y, size):
    unit = size // 8
    rect(image, x + 2 * unit, y, x + 6 * unit, y + 3 * unit, WHITE)          # paper in
    rect(image, x, y + 3 * unit, x + 8 * unit, y + 6 * unit, STEEL)          # body
    rect(image, x + 6 * unit, y + 4 * unit, x + 7 * unit, y + 5 * unit, GREEN)
    rect(image, x + 2 * unit, y + 5 * unit, x + 6 * unit, y + 8 * unit, WHITE)  # paper out


def png(image):
    height, width = len(image), len(image[0])
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in image)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp(image):
    height, width = len(image), len(image[0])
    stride = (width * 3 + 3) & ~3
    rows = b""
    for row in reversed(image):
        line = b"".join(bytes((b, g, r)) for r, g, b in row)
        rows += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows


def gif(image):
    height, width = len(image), len(image[0])
    palette = sorted({pixel for row in image for pixel in row})
    assert len(palette) <= 256
    index = {colour: n for n, colour in enumerate(palette)}
    table = b"".join(bytes(c) for c in palette) + b"\0" * 3 * (256 - len(palette))
    # Uncompressed LZW: a clear code before the table would need wider codes,
    # so every code stays 9 bits wide.
    clear, end = 256, 257
    codes = []
    pixels = [index[pixel] for row in image for pixel in row]
    for start in range(0, len(pixels), 250):
        codes.append(clear)
        codes.extend(pixels[start:start + 250])
    codes.append(end)
    bits, count, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += 9
        while count >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        data.append(bits & 0xFF)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255])
                      for i in range(0, len(data), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + table +
            b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08" + blocks + b"\0;")


def banner():
    image = canvas(526, 109, NAVY)
    for y in range(109):
        shade = 92 + y // 2
        rect(image, 0, y, 526, y + 1, (16, 42 + y // 4, shade))
    printer_glyph(image, 18, 22, 64)
    text(image, 100, 22, "VELORIN TRELLI", 4, WHITE)
    text(image, 100, 62, "PRINT QUEUE MONITOR", 3, YELLOW)
    return image


def logo():
    image = canvas(132, 71, WHITE)
    rect(image, 0, 0, 132, 4, NAVY)
    rect(image, 0, 67, 132, 71, NAVY)
    words = "VELORIN"
    text(image, (132 - text_width(words, 3)) // 2, 25, words, 3, NAVY)
    return image


def icon(kind):
    image = canvas(32, 32, WHITE)
    if kind == "Printer":
        printer_glyph(image, 0, 0, 32)
    elif kind == "Counter":
        rect(image, 3, 6, 29, 26, DARK)
        for n, x in enumerate((6, 13, 20)):
            rect(image, x, 10, x + 5, 22, GREEN if n == 2 else WHITE)
    elif kind == "Disk":
        rect(image, 4, 4, 28, 28, STEEL)
        rect(image, 9, 4, 23, 12, WHITE)
        rect(image, 8, 18, 24, 28, DARK)
    elif kind == "Error":
        disc(image, 15.5, 15.5, 14, RED)
        rect(image, 14, 6, 18, 20, WHITE)
        rect(image, 14, 23, 18, 27, WHITE)
    elif kind == "File":
        rect(image, 7, 2, 25, 30, GREY)
        rect(image, 8, 3, 24, 29, WHITE)
        for y in (9, 14, 19, 24):
            rect(image, 11, y, 21, y + 2, STEEL)
    elif kind == "Monitor":
        rect(image, 2, 4, 30, 22, DARK)
        rect(image, 4, 6, 28, 20, STEEL)
        rect(image, 13, 22, 19, 26, DARK)
        rect(image, 8, 26, 24, 29, DARK)
    elif kind == "Settings":
        disc(image, 15.5, 15.5, 13, STEEL)
        for x0, y0, x1, y1 in ((14, 0, 18, 32), (0, 14, 32, 18)):
            rect(image, x0, y0, x1, y1, STEEL)
        disc(image, 15.5, 15.5, 6, WHITE)
    return image


def bullet():
    image = canvas(12, 12, WHITE)
    disc(image, 5.5, 5.5, 5, RED)
    return image


def main():
    files = {
        "TrelliMonitor.jpg": png(banner()),
        "Line2.jpg": png([[GREY] * 775 for _ in range(3)]),
        "velorinbaselogo.gif": gif(logo()),
        "Redbullet.gif": gif(bullet()),
    }
    for kind in ("Printer", "Counter", "Disk", "Error", "File", "Monitor", "Settings"):
        files[kind + ".bmp"] = bmp(icon(kind))
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
