"""MIROL's page-peel transition on NumPy arrays.

The outgoing picture lifts from one corner along a straight fold, rolls over
a cylinder and uncovers the incoming picture; the curled-over back of the
sheet shows the outgoing picture mirrored and darkened by the curl's slope.

    import mirol
    frame = mirol.peel(first, second, 0.4)            # one frame, a new array
    mirol.peel(first, second, 0.4, out=frame)         # into an existing one
    for frame in mirol.frames(first, second, 25):     # 25 frames, 0 to 1
        ...
    mirol.join(["a.mp4", "b.mp4"], "out.mp4")         # the mirol tool's join

Frames are H x W x 3 (RGB) or H x W x 4 (RGBA) arrays of uint8. Two styles:
'exact', the effect module's frames byte for byte, and 'smooth', each pixel
averaged over its area with a soft shadow under the lifted sheet, which
can also be aimed at any angle with a constant curl (angle=, radius=).
easing= paces either style.

Rendering releases the interpreter's lock, so threads render frames at once.
Wrong arguments raise TypeError (not an array, not a number) or ValueError
(a shape, dtype, range or name the renderer does not take), with one line
saying which.
"""

import logging
import numbers
import os
import re

import numpy as np

from . import _mirol

__version__ = _mirol.__version__
__all__ = ["peel", "frames", "join", "CORNERS", "STYLES", "__version__"]

#: The corners a peel starts from, as seen on the picture (row 0 at the top).
CORNERS = ("top-left", "top-right", "bottom-left", "bottom-right")
#: The styles: the module's frames byte for byte, or anti-aliased.
STYLES = ("exact", "smooth")

# The largest frame count at which every k / (n - 1) is formed from exact
# single-precision operands, as the tool's --frames.
_MOST_FRAMES = 16777217
_MOST_JOBS = 1024
_log = logging.getLogger("mirol")


def _type_name(value):
    return type(value).__name__


def _check_frame(name, value):
    if not isinstance(value, np.ndarray):
        raise TypeError(f"{name} must be a NumPy array (numpy.ndarray), not {_type_name(value)}")
    if value.dtype != np.uint8:
        raise ValueError(f"{name} must hold uint8 pixels, not {value.dtype}")
    if value.ndim != 3 or value.shape[2] not in (3, 4):
        raise ValueError(f"{name} must be H x W x 3 (RGB) or H x W x 4 (RGBA), not shape {value.shape}")


def _check_unit(name, value):
    """A real number from 0 to 1 (NaN refused)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number from 0 to 1, not {_type_name(value)}")
    v = float(value)
    if not 0.0 <= v <= 1.0:
        raise ValueError(f"{name} must be a number from 0 to 1, not {value!r}")
    return v


def _easing(easing):
    """A timing curve by name, as the tool's --easing, or as four numbers."""
    if isinstance(easing, str):
        text = easing
    elif isinstance(easing, (tuple, list)) and len(easing) == 4 and all(
            isinstance(v, numbers.Real) and not isinstance(v, bool) for v in easing):
        text = "cubic-bezier:" + ",".join(repr(float(v)) for v in easing)
    else:
        raise TypeError(f"easing must be a name such as 'ease-in' or four numbers (x1, y1, x2, y2), "
                        f"not {_type_name(easing)}")
    try:
        return _mirol.easing(text)
    except ValueError as error:
        raise ValueError(str(error).replace("--easing", "easing")) from None


def _peel_options(corner, reverse, style, shadow, angle=None, radius=None, easing="linear"):
    """The native half's arguments for the peel options, checked."""
    if not isinstance(corner, str):
        raise TypeError(f"corner must be a str such as 'top-left', not {_type_name(corner)}")
    if corner not in CORNERS:
        raise ValueError(f"corner must be top-left, top-right, bottom-left or bottom-right, not {corner!r}")
    if not isinstance(style, str):
        raise TypeError(f"style must be a str, 'exact' or 'smooth', not {_type_name(style)}")
    if style not in STYLES:
        raise ValueError(f"style must be exact or smooth, not {style!r}")
    smooth = style == "smooth"
    if angle is not None:
        if isinstance(angle, bool) or not isinstance(angle, numbers.Real):
            raise TypeError(f"angle must be a number of degrees, not {_type_name(angle)}")
        if not np.isfinite(float(angle)):
            raise ValueError(f"angle must be a number of degrees, not {angle!r}")
        angle = float(angle)
    if radius is None:
        radius = 0.0
    else:
        if isinstance(radius, bool) or not isinstance(radius, numbers.Real):
            raise TypeError(f"radius must be a number above 0 and at most 0.5, not {_type_name(radius)}")
        if not (0.0 < float(radius) <= 0.5 and np.float32(radius) > 0):
            raise ValueError(f"radius must be a number above 0 and at most 0.5, not {radius!r}")
        radius = float(radius)
    for name, value in (("angle", angle), ("radius", radius or None)):
        if value is not None and not smooth:
            raise ValueError(f"{name} is the smooth style's: add style='smooth'")
    if angle is not None and corner != "top-left":
        raise ValueError("angle and corner do not go together: the angle sets the direction")
    return (_mirol.corners[corner], bool(reverse), smooth, _check_unit("shadow", shadow), angle, radius,
            _easing(easing))


def _check_size(first):
    height, width, channels = first.shape
    if height and width and not _mirol.within_renderer(width, height, channels):
        raise ValueError(f"frames of {width}x{height} are more than the renderer can address")


def peel(first, second, progress, *, corner="top-left", reverse=False, style="exact", shadow=0.5, angle=None,
         radius=None, easing="linear", out=None):
    """One frame of the peel from ``first`` to ``second`` at ``progress``.

    first, second
        The outgoing and incoming pictures: uint8 arrays of one shape,
        H x W x 3 (RGB) or H x W x 4 (RGBA), laid out in any way (slices of
        larger arrays, negative strides; C-contiguous ones cost no copy).
    progress
        0 shows ``first``, 1 ``second``; taken in single precision, as the
        module's frame entry takes it.
    corner
        Where the peel starts: 'top-left' (the default), 'top-right',
        'bottom-left' or 'bottom-right', row 0 being the top.
    reverse
        Play the peel backwards with the pictures' roles swapped.
    style
        'exact' (the default): the effect module's frame, byte for byte.
        'smooth': edges and sheet averaged over each pixel, and a soft
        shadow under the lifted sheet.
    shadow
        The smooth style's shadow, 0 (none) to 1; default 0.5. The exact
        style has none.
    angle
        Smooth style only: the direction the fold line travels in, degrees
        with x to the right and y downwards (0 rightwards, 90 downwards;
        taken modulo 360), instead of the corner's; not with another corner.
    radius
        Smooth style only: the curl's radius as a fraction of the picture's
        diagonal, above 0 and at most 0.5, constant over the transition
        (default: the module's curl, which grows with the peel).
    easing
        The pace, applied to progress in either style: 'linear' (the
        default), 'ease', 'ease-in', 'ease-out', 'ease-in-out' (CSS's timing
        functions), 'cubic-bezier:X1,Y1,X2,Y2' or the four numbers
        (x1, y1, x2, y2), x1 and x2 from 0 to 1.
    out
        An array of the same shape and dtype to draw into (it may be
        ``first`` or ``second`` themselves); by default a new one.

    With RGBA frames the colour is drawn as for RGB and each pixel's alpha
    is that of the picture it shows: the outgoing picture's on the sheet,
    its curl and its back, the incoming picture's where it is uncovered
    (in the smooth style averaged over the pixel like the colour).

    Returns ``out``, or the new array. Raises TypeError or ValueError for
    arguments the renderer does not take; the interpreter's lock is released
    while the frame is drawn.
    """
    _check_frame("first", first)
    _check_frame("second", second)
    if first.shape != second.shape:
        raise ValueError(f"first and second must have the same shape, not {first.shape} and {second.shape}")
    if isinstance(progress, bool) or not isinstance(progress, numbers.Real):
        raise TypeError(f"progress must be a number from 0 to 1, not {_type_name(progress)}")
    at = _check_unit("progress", progress)
    options = _peel_options(corner, reverse, style, shadow, angle, radius, easing)
    _check_size(first)
    if out is None:
        out = np.empty(first.shape, np.uint8)
    else:
        if not isinstance(out, np.ndarray):
            raise TypeError(f"out must be a NumPy array (numpy.ndarray), not {_type_name(out)}")
        if out.shape != first.shape or out.dtype != np.uint8:
            raise ValueError(f"out must be a uint8 array of shape {first.shape}, not {out.dtype} {out.shape}")
        if not out.flags.writeable:
            raise ValueError("out is read-only")
    _mirol.peel(first, second, out, at, *options)
    return out


def frames(first, second, n, **options):
    """An iterator over the ``n`` frames of the peel, as ``mirol render`` draws them.

    Frame k (from 0) is drawn at progress k / (n - 1), the quotient taken in
    single precision (then eased by ``easing``): frame 0 is ``first``, frame
    n - 1 is ``second``. ``n`` is from 2 to 16777217. The options are
    ``peel``'s (corner, reverse, style, shadow, angle, radius, easing, out);
    with ``out`` every frame is drawn into that one
    array, so take a copy of a frame to keep it past the next. Every
    argument is checked before the first frame.
    """
    if isinstance(n, bool) or not isinstance(n, numbers.Integral):
        raise TypeError(f"n must be a whole number from 2 to {_MOST_FRAMES}, not {_type_name(n)}")
    if not 2 <= n <= _MOST_FRAMES:
        raise ValueError(f"n must be a whole number from 2 to {_MOST_FRAMES}, not {n}")
    unknown = set(options) - {"corner", "reverse", "style", "shadow", "angle", "radius", "easing", "out"}
    if unknown:
        raise TypeError(f"frames() got an unexpected keyword argument {sorted(unknown)[0]!r}")
    n = int(n)
    # The first frame now, so that a wrong argument is raised here.
    first_frame = peel(first, second, 0.0, **options)

    def walk():
        yield first_frame
        for k in range(1, n):
            yield peel(first, second, _mirol.frame_progress(k, n), **options)

    return walk()


# The tool's option names in join's messages, as this module's keywords.
_OPTION_NAMES = re.compile(r"--(codec|crf|preset|fps|still|duration|offset|fit)\b")


def _seconds(name, value, zero_allowed):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number of seconds, not {_type_name(value)}")
    v = float(value)
    if not (np.isfinite(v) and (v >= 0 if zero_allowed else v > 0)):
        raise ValueError(f"{name} must be a number of seconds{', 0 or more' if zero_allowed else ' above 0'}, "
                         f"not {value!r}")
    return v


def _text(name, value):
    if value is None:
        return ""
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {_type_name(value)}")
    if not value:
        raise ValueError(f"{name} must not be empty")
    return value


def join(inputs, output, *, duration=1.0, offset=None, still=3.0, fit="pad", fps=None, codec=None, crf=None,
         preset=None, corner="top-left", reverse=False, style="exact", shadow=0.5, angle=None, radius=None,
         easing="linear", reencode=False, ignore_orientation=False, force=False, jobs=None, progress=None,
         note=None):
    """Joins video clips and pictures into one video with a peel between each pair.

    The ``mirol join`` command, with its options as keywords (``--still 4``
    is ``still=4``, ``--ignore-orientation`` is ``ignore_orientation=True``)
    and its messages.

    inputs
        Two or more video files FFmpeg reads (image sequences named like
        'img%03d.png' too) or PNG and JPEG pictures.
    output
        The video to write: .mp4, .mov, .mkv (H.264 and AAC) or .webm (VP9
        and Opus). It is written under a temporary name and put into place
        when complete; an existing file is replaced only with ``force=True``.
    duration, offset, still
        Each transition's length in seconds (default 1); where it starts in
        the first input (two inputs only; default: ``duration`` before the
        first input ends); how long each picture shows (default 3).
    fit
        How an input of another size is fitted: 'pad' (default), 'crop' or
        'stretch'.
    fps
        The output's frame rate: 25, 29.97, '30000/1001' or a
        fractions.Fraction; default the first video's nominal rate.
    codec, crf, preset
        'h264', 'vp9' or 'ffv1'; quality (h264 0 to 51, vp9 0 to 63); x264's
        preset. Defaults as the tool's.
    corner, reverse, style, shadow, angle, radius, easing
        As for ``peel``.
    reencode
        Encode every frame, even where the inputs' packets could be copied.
    ignore_orientation
        Take pictures and videos as stored, whatever their orientation says.
    jobs
        Threads to render on (default one per processor).
    progress
        Called as ``progress(done, total)`` after each output frame is
        encoded. An exception it raises stops the join, which takes back
        what it wrote and raises it.
    note
        Called with each note the tool would print (why frames are encoded
        rather than copied, a size rounded to even); by default they go to
        the 'mirol' logger at INFO level.

    Returns a dict of what was written: frames, width, height, fps (a pair),
    container, video_codec, audio_codec (None without sound),
    copied_frames, copied_samples, note. Raises ValueError for what the
    tool calls a usage error, RuntimeError for a failure (an input it cannot
    read, an output it cannot write), each with the tool's one-line
    message; Ctrl-C stops the run and raises KeyboardInterrupt, leaving
    nothing behind.
    """
    if isinstance(inputs, (str, bytes, os.PathLike)):
        raise TypeError("inputs must be a list of file names, not one name")
    try:
        names = [os.fspath(name) for name in inputs]
    except TypeError:
        raise TypeError("inputs must be a list of file names (str or os.PathLike)") from None
    if any(not isinstance(name, str) for name in names):
        raise TypeError("inputs must be file names as str, not bytes")
    if len(names) < 2:
        raise ValueError("join needs at least two inputs")
    if not isinstance(output, (str, os.PathLike)):
        raise TypeError(f"output must be a file name (str or os.PathLike), not {_type_name(output)}")
    output = os.fspath(output)
    if not isinstance(output, str) or not output:
        raise ValueError("output must name the video to write, such as 'out.mp4'")
    if offset is not None and len(names) != 2:
        raise ValueError("offset is for two inputs only")
    if not isinstance(fit, str):
        raise TypeError(f"fit must be a str, 'pad', 'crop' or 'stretch', not {_type_name(fit)}")
    if fit not in ("pad", "crop", "stretch"):
        raise ValueError(f"fit must be pad, crop or stretch, not {fit!r}")
    if fps is not None and not isinstance(fps, str):
        if isinstance(fps, bool) or not isinstance(fps, numbers.Real):
            raise TypeError(f"fps must be a frame rate such as 25, 29.97 or '30000/1001', not {_type_name(fps)}")
        fps = str(fps)
    if crf is None:
        crf = -1
    elif isinstance(crf, bool) or not isinstance(crf, numbers.Integral):
        raise TypeError(f"crf must be a whole number from 0 to 63, not {_type_name(crf)}")
    elif not 0 <= crf <= 63:
        raise ValueError(f"crf must be a whole number from 0 to 63, not {crf}")
    if jobs is None:
        jobs = max(1, len(os.sched_getaffinity(0)))
    elif isinstance(jobs, bool) or not isinstance(jobs, numbers.Integral):
        raise TypeError(f"jobs must be a whole number from 1 to {_MOST_JOBS}, not {_type_name(jobs)}")
    elif not 1 <= jobs <= _MOST_JOBS:
        raise ValueError(f"jobs must be a whole number from 1 to {_MOST_JOBS}, not {jobs}")
    for name, callback in (("progress", progress), ("note", note)):
        if callback is not None and not callable(callback):
            raise TypeError(f"{name} must be callable, not {_type_name(callback)}")
    (corner_value, reverse_value, smooth, shadow_value, angle_value, radius_value,
     easing_curve) = _peel_options(corner, reverse, style, shadow, angle, radius, easing)
    options = {
        "duration": _seconds("duration", duration, False),
        "offset": -1.0 if offset is None else _seconds("offset", offset, True),
        "still": _seconds("still", still, False),
        "fit": fit,
        "fps": _text("fps", fps),
        "codec": _text("codec", codec),
        "crf": int(crf),
        "preset": _text("preset", preset),
        "corner": corner_value,
        "reverse": reverse_value,
        "smooth": smooth,
        "shadow": shadow_value,
        "angle": angle_value,
        "radius": radius_value,
        "easing": easing_curve,
        "reencode": bool(reencode),
        "ignore_orientation": bool(ignore_orientation),
        "force": bool(force),
        "jobs": int(jobs),
        "note": note if note is not None else (lambda text: _log.info("%s", text)),
    }
    kind, outcome = _mirol.join(names, output, options, progress)
    if kind == "usage":
        raise ValueError(_OPTION_NAMES.sub(r"\1", outcome))
    if kind == "failure":
        raise RuntimeError(outcome)
    if kind == "stopped":
        raise KeyboardInterrupt(outcome)
    return outcome
