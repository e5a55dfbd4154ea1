#!/usr/bin/python3
"""mirol.peel into an existing array (out=) against the same frames drawn
by the frame interface from C++ (python_frame_call.cpp), side by side in
one process, and a frame copy (numpy.copyto) measured in the same run.

    /usr/bin/python3 bench/python_peel_bench.py [--build build/native] [--rounds 7] [--frames 24]

Each round draws the transition's frames (progress k / (frames - 1)) once
with mirol.peel and once from C++, alternating which goes first; the
figures are the medians over the rounds, per frame. Python's cost is the
C++ call's times the ratio; the target is at most 1.2 for RGB at 1080p.
RGBA frames also draw their alpha (a second pass, see python/mirol_module.cpp),
which the C++ side, writing 255, does not: their ratio is shown for what it
costs, not against the target. Opaque RGBA frames (every alpha 255, as video
decoded to RGBA is) need no alpha pass.
"""

import argparse
import ctypes
import os
import statistics
import sys
import time

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build", "native"))
parser.add_argument("--rounds", type=int, default=7)
parser.add_argument("--frames", type=int, default=24)
parser.add_argument("--size", default="1920x1080")
args = parser.parse_args()

sys.path.insert(0, os.path.join(args.build, "python"))
import numpy as np  # noqa: E402
import mirol  # noqa: E402

library = ctypes.CDLL(os.path.join(args.build, "bench", "python_frame_call.so"))
draw = library.mirol_bench_draw
draw.restype = ctypes.c_int
draw.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                 ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_float]
CORNER = mirol._mirol.corners["top-left"]

width, height = (int(v) for v in args.size.split("x"))
n = args.frames
progresses = np.array([mirol._mirol.frame_progress(k, n) for k in range(n)], np.float32)
rng = np.random.default_rng(1)


def measure(channels, style, opaque=False):
    first = rng.integers(0, 256, (height, width, channels), dtype=np.uint8)
    second = rng.integers(0, 256, (height, width, channels), dtype=np.uint8)
    if opaque:
        first[..., 3] = 255
        second[..., 3] = 255
    out_python = np.empty_like(first)
    out_cpp = np.empty_like(first)
    smooth = 1 if style == "smooth" else 0

    def python_side():
        start = time.perf_counter()
        for p in progresses:
            mirol.peel(first, second, float(p), style=style, out=out_python)
        return (time.perf_counter() - start) / n

    def cpp_side():
        start = time.perf_counter()
        drawn = draw(first.ctypes.data, second.ctypes.data, out_cpp.ctypes.data, width, height, channels,
                     progresses.ctypes.data, n, CORNER, smooth, 0.5)
        assert drawn == n
        return (time.perf_counter() - start) / n

    def copy_side():
        start = time.perf_counter()
        for _ in range(n):
            np.copyto(out_cpp, first)
        return (time.perf_counter() - start) / n

    python_side(), cpp_side()  # warm up: pages touched, code loaded
    py, cpp, copy = [], [], []
    for r in range(args.rounds):
        if r % 2:
            py.append(python_side())
            cpp.append(cpp_side())
        else:
            cpp.append(cpp_side())
            py.append(python_side())
        copy.append(copy_side())
    # Both draw the same frame (RGBA: the same colour bytes; the C++ side
    # writes alpha 255).
    middle = np.array([0.37], np.float32)
    draw(first.ctypes.data, second.ctypes.data, out_cpp.ctypes.data, width, height, channels, middle.ctypes.data, 1,
         CORNER, smooth, 0.5)
    mirol.peel(first, second, 0.37, style=style, out=out_python)
    same = np.array_equal(out_python[..., :3], out_cpp[..., :3])
    return statistics.median(py), statistics.median(cpp), statistics.median(copy), same


print(f"mirol.peel(out=) against the C++ frame call, {width}x{height}, {n} frames a round, "
      f"median of {args.rounds} rounds")
print(f"{'frames':<20}{'python ms':>11}{'C++ ms':>9}{'ratio':>8}{'copy ms':>9}  same frame")
for channels, name, opaque in ((3, "RGB", False), (4, "RGBA", False), (4, "RGBA opaque", True)):
    for style in ("exact", "smooth"):
        py, cpp, copy, same = measure(channels, style, opaque)
        print(f"{name + ' ' + style:<20}{py * 1e3:>11.2f}{cpp * 1e3:>9.2f}{py / cpp:>8.3f}{copy * 1e3:>9.2f}  {same}")
