#!/usr/bin/env python3
"""Converts pictures to JPEG files with Pillow, one after the other, in one process.

    pillow_convert.py QUALITY OUTPUT_FOLDER FILE...
"""
import os
import sys

from PIL import Image


def main():
    quality = int(sys.argv[1])
    out = sys.argv[2]
    for path in sys.argv[3:]:
        base = os.path.splitext(os.path.basename(path))[0]
        with Image.open(path) as image:
            if image.mode != "RGB":
                image = image.convert("RGB")
            image.save(os.path.join(out, base + ".jpg"), "JPEG", quality=quality)


if __name__ == "__main__":
    main()
