#!/usr/bin/python3
# Writes the small seed pictures of the GIF fuzzer into fuzz/corpus/gif/. Tool.
# Run once from the checkout: /usr/bin/python3 fuzz/make_seeds.py (needs python3-pil).
import io
import os
import random

from PIL import Image

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "gif")


def pillow_picture(width, height, seed, **options):
    rng = random.Random(seed)
    im = Image.new("P", (width, height))
    im.putpalette([rng.randrange(256) for _ in range(768)])
    im.putdata([rng.randrange(256) if rng.random() < 0.6 else 7 for _ in range(width * height)])
    out = io.BytesIO()
    im.save(out, format="GIF", optimize=False, interlace=False, **options)
    return out.getvalue()


def pillow_pattern(width, height, pixel):
    im = Image.new("P", (width, height))
    im.putpalette([(i * 3) % 256 for i in range(768)])
    im.putdata([pixel(i % width, i // width) for i in range(width * height)])
    out = io.BytesIO()
    im.save(out, format="GIF", optimize=False, interlace=False)
    return out.getvalue()


def pack(codes):
    value, count, out = 0, 0, bytearray()
    for code, width in codes:
        value |= code << count
        count += width
        while count >= 8:
            out.append(value & 0xFF)
            value >>= 8
            count -= 8
    if count:
        out.append(value)
    return bytes(out)


def built(data, extensions=b"", flags=0, local=b"", height=1):
    table = bytes((i * 5) % 256 for i in range(768))
    out = bytearray(b"GIF89a" + (320).to_bytes(2, "little") + height.to_bytes(2, "little"))
    out += b"\xf7\x00\x00" + table + extensions
    out += b"\x2c" + bytes(4) + (320).to_bytes(2, "little") + height.to_bytes(2, "little")
    out += bytes([flags]) + (local if flags & 0x80 else b"") + b"\x08"
    for at in range(0, len(data), 255):
        chunk = data[at:at + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\x00\x3b")


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "pillow_320x3.gif": pillow_picture(320, 3, 1),
        "pillow_gce_320x2.gif": pillow_picture(320, 2, 2, duration=100),
        "kwkwk.gif": built(pack([(256, 9), (65, 9), (258, 9), (257, 9)])),
        "local_table.gif": built(pack([(256, 9), (1, 9), (2, 9), (258, 9), (257, 9)]), flags=0x80,
                                 local=bytes(255 - (i % 256) for i in range(768))),
        "comment_blocks.gif": built(pack([(256, 9), (3, 9), (257, 9)]),
                                    extensions=b"\x21\xfe\x03abc\x02de\x00\x21\xf9\x04\x00\x0a\x00\x00\x00"),
        "no_clear.gif": built(pack([(65, 9), (66, 9), (258, 9), (300, 9), (257, 9)])),
        # Long strings up to the end of the picture, and beyond it.
        "pillow_one_colour_320x200.gif": pillow_pattern(320, 200, lambda x, y: 42),
        "pillow_one_colour_320x205.gif": pillow_pattern(320, 205, lambda x, y: 9),
        # Runs of a few to a few dozen pixels: strings longer than eight pixels.
        "pillow_bands_320x40.gif": pillow_pattern(320, 40, lambda x, y: (x // (1 + y % 23)) % 5),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
