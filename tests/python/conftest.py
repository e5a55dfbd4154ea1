"""What the Python module's tests share: the built artifacts ctest names in
the environment, the module's own frame entry called through ctypes, and
pictures and clips made with ffmpeg."""

import ctypes
import os
import subprocess

import numpy as np
import pytest

import mirol

LIBRARY = os.environ.get("MIROL_LIBRARY", "")
TOOL = os.environ.get("MIROL_TOOL", "")


class FrameFormat(ctypes.Structure):
    _fields_ = [("hostData0", ctypes.c_uint32), ("frameWidth", ctypes.c_int32)]


class ApplyParams(ctypes.Structure):
    """The frame entry's record in the 64-bit layout: the host's field order
    with natural alignment."""
    _fields_ = [
        ("hostData00", ctypes.c_uint32),
        ("outputPixels", ctypes.c_void_p),
        ("frameFormat", ctypes.POINTER(FrameFormat)),
        ("firstSourcePixels", ctypes.c_void_p),
        ("hostData10", ctypes.c_uint32),
        ("secondSourcePixels", ctypes.c_void_p),
        ("hostData18", ctypes.c_uint32),
        ("optionFlags", ctypes.c_uint32),
        ("reverseFlag", ctypes.c_uint8),
        ("hostData21", ctypes.c_uint8 * 19),
        ("progress", ctypes.c_float),
        ("regionX", ctypes.c_int32),
        ("regionY", ctypes.c_int32),
        ("regionWidth", ctypes.c_int32),
        ("regionHeight", ctypes.c_int32),
    ]


assert ctypes.sizeof(ApplyParams) == 0x60 and ApplyParams.progress.offset == 0x4C
assert ApplyParams.secondSourcePixels.offset == 0x28 and ApplyParams.optionFlags.offset == 0x34

# The corner bits of optionFlags.
CORNER_BITS = {"top-right": 0x10, "bottom-right": 0x20, "top-left": 0x40, "bottom-left": 0x80}


class Module:
    """libmirol.so's frame entry, as a host calls it: 3-byte pixels in rows
    padded to a multiple of 4."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.zkDLLApplyEffect.argtypes = [ctypes.c_uint32, ctypes.POINTER(ApplyParams)]
        self.lib.zkDLLApplyEffect.restype = ctypes.c_int32

    def frame(self, first, second, progress, corner="top-left", reverse=False):
        height, width, _ = first.shape
        stride = 4 * ((3 * width + 3) // 4)
        frames = []
        for picture in (first, second, np.zeros_like(first)):
            padded = np.zeros((height, stride), np.uint8)
            padded[:, :3 * width] = picture.reshape(height, 3 * width)
            frames.append(padded)
        fmt = FrameFormat(0, width)
        params = ApplyParams()
        params.outputPixels = frames[2].ctypes.data
        params.frameFormat = ctypes.pointer(fmt)
        params.firstSourcePixels = frames[0].ctypes.data
        params.secondSourcePixels = frames[1].ctypes.data
        params.optionFlags = CORNER_BITS[corner]
        params.reverseFlag = 1 if reverse else 0
        params.progress = progress
        params.regionWidth = width
        params.regionHeight = height
        assert self.lib.zkDLLApplyEffect(1, ctypes.byref(params)) == 1
        return frames[2][:, :3 * width].reshape(height, width, 3)


@pytest.fixture(scope="session")
def module():
    if not LIBRARY:
        pytest.skip("MIROL_LIBRARY names no libmirol.so")
    return Module(LIBRARY)


@pytest.fixture(scope="session")
def tool():
    if not TOOL:
        pytest.skip("MIROL_TOOL names no mirol tool")
    return TOOL


def random_pair(height, width, channels=3, seed=0):
    rng = np.random.default_rng(seed)
    return (rng.integers(0, 256, (height, width, channels), dtype=np.uint8),
            rng.integers(0, 256, (height, width, channels), dtype=np.uint8))


def write_png(path, picture):
    """An RGB picture as a PNG file, written by ffmpeg."""
    height, width, _ = picture.shape
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{width}x{height}",
                    "-i", "-", "-frames:v", "1", str(path)], input=picture.tobytes(), check=True)


def make_clip(path, size="160x120", rate=25, seconds=2, source="testsrc2", sound=True):
    """A clip of ffmpeg's test pictures (and a tone), H.264 and AAC."""
    args = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"{source}=size={size}:rate={rate}:duration={seconds}"]
    if sound:
        args += ["-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}", "-c:a", "aac"]
    args += ["-c:v", "libx264", "-pix_fmt", "yuv420p", str(path)]
    subprocess.run(args, check=True)
    return str(path)


def probe(path, entries="stream=codec_name,width,height,nb_read_frames"):
    """ffprobe's view of the first video stream, as a dict."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          entries, "-of", "default=nw=1", str(path)], capture_output=True, text=True, check=True)
    return dict(line.split("=", 1) for line in out.stdout.split())


assert mirol.__version__
