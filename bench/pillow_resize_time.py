#!/usr/bin/python3
# Pillow's Lanczos resize timed on the pictures of shape_bench (random RGBA
# 4096 x 4096 -> 1024 x 1024 and 1024 x 1024 -> 4096 x 4096), the best CPU
# time of three, to read beside shape_bench's CPU column.
# Run with Debian's python3 (python3-pil): /usr/bin/python3 bench/pillow_resize_time.py
import os
import time

from PIL import Image

for name, side, size in (("Shrink4096To1024", 4096, 1024), ("Grow1024To4096", 1024, 4096)):
    picture = Image.frombytes("RGBA", (side, side), os.urandom(side * side * 4))
    best = min(
        (lambda t: (picture.resize((size, size), Image.LANCZOS), time.process_time() - t)[1])(
            time.process_time())
        for _ in range(3))
    print(f"{name}: {best * 1000:.0f} ms CPU (Pillow, 8-bit sRGB values)")
