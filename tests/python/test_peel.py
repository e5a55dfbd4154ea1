"""mirol.peel and mirol.frames against the module's own frame entry, the
tool's smooth frames, and every array a user may hand them."""

import subprocess
import threading

import numpy as np
import pytest

import mirol
from conftest import random_pair, write_png

CORNERS = ["top-left", "top-right", "bottom-left", "bottom-right"]
# End frames, a peel barely started, the middle and one nearly done.
PROGRESSES = [0.0, 1e-3, 0.25, 0.5, 0.73, 0.999, 1.0]


@pytest.mark.parametrize("corner", CORNERS)
@pytest.mark.parametrize("reverse", [False, True])
@pytest.mark.parametrize("height,width", [(23, 37), (48, 64), (1, 5)])
def test_exact_frames_are_the_modules(module, corner, reverse, height, width):
    first, second = random_pair(height, width, seed=width)
    for progress in PROGRESSES:
        expected = module.frame(first, second, progress, corner, reverse)
        got = mirol.peel(first, second, progress, corner=corner, reverse=reverse)
        assert got.tobytes() == expected.tobytes(), f"progress {progress}"
        # RGBA: the same colour bytes.
        alpha = np.full((height, width, 1), 255, np.uint8)
        rgba = mirol.peel(np.concatenate([first, alpha], 2), np.concatenate([second, alpha], 2), progress,
                          corner=corner, reverse=reverse)
        assert rgba[..., :3].tobytes() == expected.tobytes(), f"RGBA at progress {progress}"
        assert (rgba[..., 3] == 255).all(), f"opaque pictures, RGBA at progress {progress}"


def test_progress_is_taken_in_single_precision(module):
    first, second = random_pair(40, 60, seed=3)
    # Two doubles that round to one float give the module's frame at it;
    # the float nearest 0.3 is what the entry is handed.
    at = 0.3
    nearest = float(np.float32(at))
    assert mirol.peel(first, second, at).tobytes() == module.frame(first, second, nearest).tobytes()
    assert mirol.peel(first, second, nearest + 1e-12).tobytes() == mirol.peel(first, second, nearest).tobytes()


def test_frames_are_drawn_at_k_over_n_less_one(module):
    first, second = random_pair(30, 50, seed=4)
    got = list(mirol.frames(first, second, 7, corner="bottom-right"))
    assert len(got) == 7
    assert got[0].tobytes() == first.tobytes() and got[-1].tobytes() == second.tobytes()
    for k, frame in enumerate(got):
        at = float(np.float32(k) / np.float32(6))
        assert frame.tobytes() == module.frame(first, second, at, "bottom-right").tobytes()


def layouts(picture):
    """The same picture laid out as users' arrays are: slices of larger
    arrays, flipped views, BGR views of RGB, Fortran order."""
    height, width, channels = picture.shape
    big = np.zeros((height + 3, width + 5, channels + 1), np.uint8)
    big[1:height + 1, 2:width + 2, :channels] = picture
    flipped = np.ascontiguousarray(picture[::-1, ::-1])
    reversed_channels = np.ascontiguousarray(picture[..., ::-1])
    return {
        "C-contiguous": picture,
        "slice of a wider array": big[1:height + 1, 2:width + 2, :channels],
        "rows and columns reversed": flipped[::-1, ::-1],
        "channels reversed": reversed_channels[..., ::-1],
        "Fortran order": np.asfortranarray(picture),
        "every other row": np.repeat(picture, 2, axis=0)[::2],
    }


@pytest.mark.parametrize("channels", [3, 4])
@pytest.mark.parametrize("style", ["exact", "smooth"])
def test_any_layout_gives_the_same_frame(channels, style):
    first, second = random_pair(21, 34, channels, seed=channels)
    expected = mirol.peel(first, second, 0.45, corner="top-right", style=style)
    firsts, seconds = layouts(first), layouts(second)
    for name in firsts:
        got = mirol.peel(firsts[name], seconds[name], 0.45, corner="top-right", style=style)
        assert got.tobytes() == expected.tobytes(), name
        # Into an output laid out the same way.
        out = layouts(np.zeros_like(first))[name]
        assert mirol.peel(firsts[name], seconds[name], 0.45, corner="top-right", style=style, out=out) is out
        assert np.array_equal(out, expected), name


def random_view(rng, base, shape):
    """A view of base of that shape, its rows, columns and channels each
    taken with a random step of either sign from a random start."""
    index = []
    for size, room in zip(shape, base.shape):
        step = int(rng.choice([-2, -1, 1, 2])) if size > 1 else 1
        span = (size - 1) * abs(step) + 1
        start = int(rng.integers(0, room - span + 1))
        index.append(slice(start, start + span, abs(step)) if step > 0 else
                     slice(start + span - 1, None if start == 0 else start - 1, step))
    view = base[tuple(index)]
    assert view.shape == shape
    return view


def test_random_layouts_and_overlaps_match_packed_frames():
    """Arrays of every layout, outputs sharing memory with a source: the
    frame is the one drawn from packed copies of the sources as they were."""
    rng = np.random.default_rng(32)
    overlaps = 0
    for case in range(300):
        shape = (int(rng.integers(1, 20)), int(rng.integers(1, 20)), int(rng.choice([3, 4])))
        style = ["exact", "smooth"][case % 2]
        progress = float(rng.random())
        first, second = random_pair(*shape, seed=case)
        expected = mirol.peel(first, second, progress, style=style, corner="bottom-left")
        base = rng.integers(0, 256, (2 * shape[0] + 3, 2 * shape[1] + 3, 2 * shape[2] + 1), dtype=np.uint8)
        a = random_view(rng, base, shape)
        a[...] = first
        b = random_view(rng, rng.integers(0, 256, base.shape, dtype=np.uint8), shape)
        b[...] = second
        # The output in the same memory as first (or as first itself), or apart.
        out = [a, random_view(rng, base, shape), random_view(rng, np.zeros_like(base), shape)][case % 3]
        overlaps += out is not a and np.shares_memory(out, a)
        got = mirol.peel(a, b, progress, style=style, corner="bottom-left", out=out)
        assert got is out and np.array_equal(out, expected), f"case {case}: {shape} {style} {progress}"
    assert overlaps > 20


@pytest.mark.parametrize("which", ["first", "second"])
def test_out_may_be_a_source_or_overlap_one(which):
    first, second = random_pair(30, 40, seed=5)
    expected = mirol.peel(first, second, 0.6)
    a, b = first.copy(), second.copy()
    target = a if which == "first" else b
    assert mirol.peel(a, b, 0.6, out=target) is target
    assert np.array_equal(target, expected)
    # An output that starts a row into a source, sharing most of its bytes.
    shared = np.zeros((31, 40, 3), np.uint8)
    shared[:30] = first
    out = shared[1:]
    assert np.array_equal(mirol.peel(shared[:30], second, 0.6, out=out), expected)


def alpha_coded_pair(height, width, seed):
    """RGBA pictures whose alpha equals their red byte (40 and up, above the
    back of the sheet's darkening) and whose green byte is 255: where a
    pixel shows a picture, darkened or not, its alpha is red + 255 - green."""
    rng = np.random.default_rng(seed)
    pair = []
    for _ in range(2):
        red = rng.integers(40, 256, (height, width), dtype=np.uint8)
        blue = rng.integers(0, 256, (height, width), dtype=np.uint8)
        pair.append(np.stack([red, np.full_like(red, 255), blue, red], axis=2))
    return pair


@pytest.mark.parametrize("corner", CORNERS)
@pytest.mark.parametrize("reverse", [False, True])
@pytest.mark.parametrize("style,aim,tolerance", [("exact", {}, 0), ("smooth", {}, 2),
                                                ("smooth", {"radius": 0.1}, 2)])
def test_alpha_is_the_shown_pictures(corner, reverse, style, aim, tolerance):
    first, second = alpha_coded_pair(45, 70, seed=len(corner))
    for progress in (0.0, 0.2, 0.5, 0.8, 1.0):
        got = mirol.peel(first, second, progress, corner=corner, reverse=reverse, style=style, shadow=0.0, **aim)
        red, green, alpha = (got[..., c].astype(int) for c in (0, 1, 3))
        error = np.abs(alpha - (red + 255 - green))
        assert error.max() <= tolerance, f"progress {progress}: alpha off by {error.max()}"
        # Somewhere the back of the sheet shows, darkened.
        if 0 < progress < 1:
            assert (green < 255).any()
    # The end frames keep each picture's alpha as it is.
    assert np.array_equal(mirol.peel(first, second, 0.0, style=style), first)
    assert np.array_equal(mirol.peel(first, second, 1.0, style=style), second)


@pytest.mark.parametrize("angle", [0, 45, 200, 333])
def test_alpha_follows_an_aimed_peel(angle):
    first, second = alpha_coded_pair(40, 64, seed=angle)
    got = mirol.peel(first, second, 0.4, style="smooth", shadow=0.0, angle=angle, radius=0.12)
    red, green, alpha = (got[..., c].astype(int) for c in (0, 1, 3))
    assert np.abs(alpha - (red + 255 - green)).max() <= 2


def test_alpha_of_two_plain_pictures():
    """An opaque outgoing picture over a transparent incoming one: opaque
    wherever the outgoing picture shows, transparent where it is gone, and
    in the smooth style as much of each as the pixel shows of it."""
    first = np.zeros((60, 80, 4), np.uint8)
    first[...] = (250, 250, 250, 255)
    second = np.zeros((60, 80, 4), np.uint8)
    exact = mirol.peel(first, second, 0.5)
    shows_first = exact[..., 0] >= 210  # the sheet's back is at most 40 levels darker
    assert shows_first.any() and (~shows_first).any()
    assert np.array_equal(exact[..., 3], np.where(shows_first, 255, 0))
    smooth = mirol.peel(first, second, 0.5, style="smooth")
    assert np.array_equal(smooth[..., 3][smooth[..., 0] == 250], np.full((smooth[..., 0] == 250).sum(), 255))
    assert (smooth[..., 3][smooth[..., 0] == 0] == 0).all()
    partly = (smooth[..., 0] > 0) & (smooth[..., 0] < 210)
    assert partly.any() and (smooth[..., 3][partly] > 0).all() and (smooth[..., 3][partly] < 255).all()


@pytest.mark.parametrize("style", ["exact", "smooth"])
def test_one_clear_pixel_is_enough_for_the_alpha(style):
    """Opaque pictures but for the incoming picture's last pixel: that pixel,
    uncovered by the end of the peel, shows its own alpha."""
    first = np.full((30, 50, 4), 200, np.uint8)
    first[..., 3] = 255
    second = first.copy()
    second[-1, -1, 3] = 0
    late = mirol.peel(first, second, 0.999, corner="top-left", style=style)
    assert late[-1, -1, 3] == 0
    assert (late[..., 3].ravel()[:-1] == 255).all()


@pytest.mark.parametrize("options", [
    {"style": "smooth"},
    {"style": "smooth", "corner": "bottom-right", "reverse": True, "shadow": 1.0},
    {"style": "smooth", "corner": "top-right", "shadow": 0.0, "easing": "ease-in-out"},
    {"style": "smooth", "angle": 30, "radius": 0.08},
    {"style": "smooth", "angle": -100, "easing": "cubic-bezier:0.2,-0.5,0.8,1.4"},
    {"style": "smooth", "radius": 0.3, "corner": "bottom-left"},
    {"style": "exact", "easing": "ease", "corner": "bottom-left", "reverse": True},
])
def test_frames_are_the_tools(tool, tmp_path, options):
    first, second = random_pair(36, 52, seed=9)
    write_png(tmp_path / "first.png", first)
    write_png(tmp_path / "second.png", second)
    n = 6
    args = [tool, "render", str(tmp_path / "first.png"), str(tmp_path / "second.png"), "-o", "-", "--frames", str(n),
            "-q"]
    for name, value in options.items():
        args += [f"--{name}"] if value is True else [f"--{name}", str(value)]
    raw = subprocess.run(args, capture_output=True, check=True).stdout
    expected = np.frombuffer(raw, np.uint8).reshape(n, 36, 52, 3)
    got = list(mirol.frames(first, second, n, **options))
    for k in range(n):
        assert got[k].tobytes() == expected[k].tobytes(), f"frame {k}"
    # The same curve given as four numbers.
    if options.get("easing", "").startswith("cubic-bezier:"):
        curve = tuple(float(v) for v in options["easing"].split(":")[1].split(","))
        again = list(mirol.frames(first, second, n, **{**options, "easing": curve}))
        assert [f.tobytes() for f in again] == [f.tobytes() for f in got]


@pytest.mark.parametrize("style", ["exact", "smooth"])
def test_threads_render_at_once_the_same_frames(style):
    first, second = random_pair(270, 480, seed=11)
    progresses = [k / 15 for k in range(16)]
    expected = [mirol.peel(first, second, p, style=style) for p in progresses]
    got = [None] * len(progresses)
    start = threading.Barrier(8)

    def work(index):
        start.wait()
        out = np.empty_like(first)
        for k in range(index, len(progresses), 8):
            got[k] = mirol.peel(first, second, progresses[k], style=style, out=out).copy()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k, frame in enumerate(got):
        assert frame is not None and frame.tobytes() == expected[k].tobytes(), f"frame {k}"


FRAME = np.zeros((4, 6, 3), np.uint8)
RGBA = np.zeros((4, 6, 4), np.uint8)


@pytest.mark.parametrize("call,error,message", [
    (lambda: mirol.peel([[0]], FRAME, 0.5), TypeError, "first must be a NumPy array (numpy.ndarray), not list"),
    (lambda: mirol.peel(FRAME, "x", 0.5), TypeError, "second must be a NumPy array (numpy.ndarray), not str"),
    (lambda: mirol.peel(FRAME.astype(np.float32), FRAME, 0.5), ValueError, "first must hold uint8 pixels, not float32"),
    (lambda: mirol.peel(FRAME, FRAME.astype(np.uint16), 0.5), ValueError, "second must hold uint8 pixels, not uint16"),
    (lambda: mirol.peel(FRAME[..., 0], FRAME, 0.5), ValueError,
     "first must be H x W x 3 (RGB) or H x W x 4 (RGBA), not shape (4, 6)"),
    (lambda: mirol.peel(np.zeros((4, 6, 2), np.uint8), FRAME, 0.5), ValueError,
     "first must be H x W x 3 (RGB) or H x W x 4 (RGBA), not shape (4, 6, 2)"),
    (lambda: mirol.peel(FRAME, RGBA, 0.5), ValueError,
     "first and second must have the same shape, not (4, 6, 3) and (4, 6, 4)"),
    (lambda: mirol.peel(FRAME, FRAME[:3], 0.5), ValueError,
     "first and second must have the same shape, not (4, 6, 3) and (3, 6, 3)"),
    (lambda: mirol.peel(FRAME, FRAME, 1.5), ValueError, "progress must be a number from 0 to 1, not 1.5"),
    (lambda: mirol.peel(FRAME, FRAME, float("nan")), ValueError, "progress must be a number from 0 to 1, not nan"),
    (lambda: mirol.peel(FRAME, FRAME, "0.5"), TypeError, "progress must be a number from 0 to 1, not str"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, corner="middle"), ValueError,
     "corner must be top-left, top-right, bottom-left or bottom-right, not 'middle'"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, corner=2), TypeError, "corner must be a str such as 'top-left', not int"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, style="soft"), ValueError, "style must be exact or smooth, not 'soft'"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, shadow=-0.1), ValueError, "shadow must be a number from 0 to 1, not -0.1"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, out=[0]), TypeError, "out must be a NumPy array (numpy.ndarray), not list"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, out=RGBA), ValueError,
     "out must be a uint8 array of shape (4, 6, 3), not uint8 (4, 6, 4)"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, out=FRAME.astype(np.int8)), ValueError,
     "out must be a uint8 array of shape (4, 6, 3), not int8 (4, 6, 3)"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, out=np.broadcast_to(FRAME, FRAME.shape)), ValueError, "out is read-only"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, angle=30), ValueError, "angle is the smooth style's: add style='smooth'"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, radius=0.1), ValueError,
     "radius is the smooth style's: add style='smooth'"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, style="smooth", angle=30, corner="top-right"), ValueError,
     "angle and corner do not go together: the angle sets the direction"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, style="smooth", angle=float("inf")), ValueError,
     "angle must be a number of degrees, not inf"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, style="smooth", angle="30"), TypeError,
     "angle must be a number of degrees, not str"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, style="smooth", radius=0.7), ValueError,
     "radius must be a number above 0 and at most 0.5, not 0.7"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, style="smooth", radius=1e-50), ValueError,
     "radius must be a number above 0 and at most 0.5, not 1e-50"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, easing="fast"), ValueError,
     "easing must be linear, ease, ease-in, ease-out, ease-in-out or cubic-bezier:X1,Y1,X2,Y2, not 'fast'"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, easing="cubic-bezier:2,0,1,1"), ValueError,
     "easing cubic-bezier's X1 and X2 must be from 0 to 1, not 'cubic-bezier:2,0,1,1'"),
    (lambda: mirol.peel(FRAME, FRAME, 0.5, easing=(0.1, 0.2)), TypeError,
     "easing must be a name such as 'ease-in' or four numbers (x1, y1, x2, y2), not tuple"),
    (lambda: mirol.frames(FRAME, FRAME, 1), ValueError, "n must be a whole number from 2 to 16777217, not 1"),
    (lambda: mirol.frames(FRAME, FRAME, 2.0), TypeError, "n must be a whole number from 2 to 16777217, not float"),
    (lambda: mirol.frames(FRAME, FRAME, 3, corner="x"), ValueError,
     "corner must be top-left, top-right, bottom-left or bottom-right, not 'x'"),
    (lambda: mirol.frames(FRAME, FRAME, 3, speed=2), TypeError, "frames() got an unexpected keyword argument 'speed'"),
])
def test_bad_arguments_raise_one_line(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def huge(height, width, channels=3):
    """An array of that shape over one byte of memory: every pixel the same
    byte, as a broadcast view gives it, read-only."""
    return np.broadcast_to(np.zeros((1, 1, channels), np.uint8), (height, width, channels))


@pytest.mark.parametrize("height,width,channels", [(1, 2**31, 3), (2**16, 2**16, 3), (2**30, 3, 4), (3, 2**29, 4)])
def test_frames_beyond_the_renderer_are_refused(height, width, channels):
    with pytest.raises(ValueError) as raised:
        mirol.peel(huge(height, width, channels), huge(height, width, channels), 0.5)
    assert str(raised.value) == f"frames of {width}x{height} are more than the renderer can address"


@pytest.mark.parametrize("shape", [(0, 0, 3), (0, 5, 3), (5, 0, 4)])
def test_empty_frames_give_empty_frames(shape):
    empty = np.zeros(shape, np.uint8)
    assert mirol.peel(empty, empty, 0.5).shape == shape
    assert [f.shape for f in mirol.frames(empty, empty, 3, style="smooth")] == [shape] * 3


def test_read_only_sources_and_tiny_frames():
    first, second = random_pair(1, 1, seed=1)
    first.flags.writeable = False
    for progress in (0.0, 0.5, 1.0):
        for style in ("exact", "smooth"):
            got = mirol.peel(first, second, progress, style=style)
            assert got.shape == (1, 1, 3)
    # A broadcast source (every pixel one byte of memory, strides 0).
    flat = huge(20, 30)
    assert np.array_equal(mirol.peel(flat, flat, 0.5)[..., :3], np.zeros((20, 30, 3), np.uint8))


def test_the_native_half_checks_too():
    """mirol._mirol.peel called directly refuses what would go out of bounds."""
    from mirol import _mirol
    with pytest.raises(ValueError):
        _mirol.peel(FRAME, FRAME[:2], np.empty_like(FRAME), 0.5, 2, False, False, 0.5, None, 0.0, None)
    with pytest.raises(ValueError):
        _mirol.peel(FRAME, FRAME, np.broadcast_to(FRAME, FRAME.shape), 0.5, 2, False, False, 0.5, None, 0.0, None)
    with pytest.raises(ValueError):
        _mirol.peel(FRAME, FRAME, np.empty_like(FRAME), 0.5, 9, False, False, 0.5, None, 0.0, None)
    with pytest.raises((ValueError, TypeError)):
        _mirol.peel(FRAME.astype(np.float64), FRAME, np.empty_like(FRAME), 0.5, 2, False, False, 0.5, None, 0.0, None)

