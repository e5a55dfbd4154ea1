"""mirol.join against the mirol tool's join, and PyAV pipelines as users
write them."""

import os
import pathlib
import signal
import subprocess
import sys

import av
import numpy as np
import pytest

import mirol
from conftest import make_clip, probe

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "python" / "examples"


@pytest.fixture(scope="module")
def clips(tmp_path_factory):
    folder = tmp_path_factory.mktemp("clips")
    return (make_clip(folder / "a.mp4", source="testsrc2"),
            make_clip(folder / "b.mp4", source="smptehdbars", sound=False))


def decoded(path):
    """Every frame of a video as RGB bytes, decoded by ffmpeg."""
    return subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          capture_output=True, check=True).stdout


@pytest.mark.parametrize("options", [
    {"corner": "bottom-left", "style": "smooth"},
    {"style": "smooth", "angle": 135, "radius": 0.1, "easing": "ease-out", "reverse": True},
    {"easing": "ease-in"},
])
def test_join_writes_the_tools_video(tool, clips, tmp_path, options):
    ours, theirs = tmp_path / "ours.mkv", tmp_path / "theirs.mkv"
    calls = []
    facts = mirol.join(list(clips), ours, duration=0.6, codec="ffv1", **options,
                       progress=lambda done, total: calls.append((done, total)))
    args = []
    for name, value in options.items():
        args += [f"--{name}"] if value is True else [f"--{name}", str(value)]
    subprocess.run([tool, "join", *clips, "-o", str(theirs), "--duration", "0.6", "--codec", "ffv1", "-q", *args],
                   check=True)
    assert decoded(ours) == decoded(theirs)
    frames = int(probe(ours)["nb_read_frames"])
    assert frames == 2 * 50 - 15 and facts["frames"] == frames
    assert calls == [(k, frames) for k in range(1, frames + 1)]
    assert (facts["width"], facts["height"], facts["video_codec"], facts["audio_codec"]) == (160, 120, "ffv1", "aac")


def tool_message(tool, args):
    """The one line the tool prints for a failed join, without 'mirol: ' and
    the pointer to its help."""
    run = subprocess.run([tool, "join", *args], capture_output=True, text=True)
    assert run.returncode in (1, 2), run.stderr
    line = run.stderr.strip().splitlines()[-1]
    assert line.startswith("mirol: ")
    return line[len("mirol: "):].replace(" (see 'mirol join --help')", "")


def test_failures_are_the_tools_messages(tool, clips, tmp_path):
    existing = tmp_path / "exists.mp4"
    existing.write_bytes(b"kept")
    missing = str(tmp_path / "missing.mp4")
    garbage = tmp_path / "garbage.mp4"
    garbage.write_bytes(b"\0" * 1000)
    cases = [
        # (mirol.join's inputs and output, keywords, the tool's arguments, the exception)
        ([missing, clips[1]], tmp_path / "o1.mp4", {}, [], RuntimeError),
        ([clips[0], str(garbage)], tmp_path / "o2.mp4", {}, [], RuntimeError),
        (list(clips), existing, {}, [], RuntimeError),
        (list(clips), tmp_path / "o3.avi", {}, [], ValueError),
        (list(clips), tmp_path / "o4.webm", {"codec": "h264"}, ["--codec", "h264"], ValueError),
        (list(clips), tmp_path / "o5.mp4", {"duration": 3}, ["--duration", "3"], ValueError),
        (list(clips), tmp_path / "nofolder" / "o6.mp4", {}, [], RuntimeError),
        ([clips[0], clips[0]], clips[0], {"force": True}, ["--force"], ValueError),
    ]
    for inputs, output, keywords, args, error in cases:
        expected = tool_message(tool, [*inputs, "-o", str(output), *args])
        with pytest.raises(error) as raised:
            mirol.join(inputs, output, **keywords)
        # The tool's line, its option names as keywords.
        assert str(raised.value) == expected.replace("--codec", "codec").replace("--duration", "duration")
    assert existing.read_bytes() == b"kept"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["exists.mp4", "garbage.mp4"]


@pytest.mark.parametrize("keywords,error,message", [
    ({"duration": -1}, ValueError, "duration must be a number of seconds above 0, not -1"),
    ({"offset": -0.5}, ValueError, "offset must be a number of seconds, 0 or more, not -0.5"),
    ({"still": "3"}, TypeError, "still must be a number of seconds, not str"),
    ({"fps": "fast"}, ValueError,
     "fps must be a frame rate from 0.001 to 1000, such as 25, 29.97 or 30000/1001, not 'fast'"),
    ({"crf": 70}, ValueError, "crf must be a whole number from 0 to 63, not 70"),
    ({"crf": 60}, ValueError, "crf for h264 must be from 0 to 51"),
    ({"fit": "zoom"}, ValueError, "fit must be pad, crop or stretch, not 'zoom'"),
    ({"preset": "warp"}, ValueError, None),
    ({"jobs": 0}, ValueError, "jobs must be a whole number from 1 to 1024, not 0"),
    ({"corner": "centre"}, ValueError, "corner must be top-left, top-right, bottom-left or bottom-right, not 'centre'"),
    ({"style": "soft"}, ValueError, "style must be exact or smooth, not 'soft'"),
    ({"shadow": 2}, ValueError, "shadow must be a number from 0 to 1, not 2"),
    ({"angle": 30}, ValueError, "angle is the smooth style's: add style='smooth'"),
    ({"easing": "slow"}, ValueError,
     "easing must be linear, ease, ease-in, ease-out, ease-in-out or cubic-bezier:X1,Y1,X2,Y2, not 'slow'"),
    ({"progress": 5}, TypeError, "progress must be callable, not int"),
])
def test_bad_keywords_raise_one_line(clips, tmp_path, keywords, error, message):
    with pytest.raises(error) as raised:
        mirol.join(list(clips), tmp_path / "out.mp4", **keywords)
    if message is not None:
        assert str(raised.value) == message
    assert "\n" not in str(raised.value)
    assert not list(tmp_path.iterdir())


@pytest.mark.parametrize("inputs,error,message", [
    ("a.mp4", TypeError, "inputs must be a list of file names, not one name"),
    ([1, 2], TypeError, "inputs must be a list of file names (str or os.PathLike)"),
    (["a.mp4"], ValueError, "join needs at least two inputs"),
])
def test_bad_inputs_raise_one_line(inputs, error, message):
    with pytest.raises(error) as raised:
        mirol.join(inputs, "out.mp4")
    assert str(raised.value) == message


def test_an_exception_from_progress_stops_and_takes_back(clips, tmp_path):
    class Enough(Exception):
        pass

    def progress(done, total):
        if done == 10:
            raise Enough("stop here")

    with pytest.raises(Enough):
        mirol.join(list(clips), tmp_path / "out.mp4", progress=progress, reencode=True)
    assert not list(tmp_path.iterdir())


def test_notes_reach_the_callback(clips, tmp_path):
    notes = []
    mirol.join([clips[0], clips[1]], tmp_path / "out.mkv", duration=0.4, note=notes.append, fps=30)
    assert notes and all(isinstance(n, str) and n for n in notes)
    assert probe(tmp_path / "out.mkv", "stream=r_frame_rate")["r_frame_rate"] == "30/1"


def test_pyav_example_writes_an_mp4_players_read(tmp_path):
    """docs/python.md's PyAV example, run as a user runs it."""
    first = make_clip(tmp_path / "first.mp4", size="320x240", source="testsrc2", sound=False)
    # A full-range clip, as phones write them, of the same size.
    second = str(tmp_path / "second.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "mandelbrot=size=320x240:rate=25", "-t", "2",
                    "-c:v", "libx264", "-pix_fmt", "yuvj420p", second], check=True)
    out = tmp_path / "peel.mp4"
    subprocess.run([sys.executable, str(EXAMPLES / "pyav_peel.py"), first, second, str(out), "0.8"], check=True,
                   env=dict(os.environ))
    facts = probe(out)
    assert (facts["codec_name"], facts["width"], facts["height"], facts["nb_read_frames"]) == \
        ("h264", "320", "240", str(50 + 50 - 20))
    # The transition's middle frame is neither clip.
    with av.open(str(out)) as container:
        frames = [f.to_ndarray(format="rgb24").astype(int) for f in container.decode(video=0)]
    with av.open(first) as a, av.open(second) as b:
        a_frames = [f.to_ndarray(format="rgb24").astype(int) for f in a.decode(video=0)]
        b_frames = [f.to_ndarray(format="rgb24").astype(int) for f in b.decode(video=0)]
    middle = 30 + 10
    assert np.abs(frames[middle] - a_frames[middle]).mean() > 10
    assert np.abs(frames[middle] - b_frames[10]).mean() > 10
    assert np.abs(frames[5] - a_frames[5]).mean() < 5 and np.abs(frames[-1] - b_frames[-1]).mean() < 5


def test_ctrl_c_stops_and_leaves_nothing(tmp_path):
    """SIGINT part-way through a join raises KeyboardInterrupt in the script
    and takes back the output, as Ctrl-C does to the tool."""
    a = make_clip(tmp_path / "a.mp4", size="640x360", seconds=20, sound=False)
    b = make_clip(tmp_path / "b.mp4", size="640x360", seconds=20, sound=False)
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    script = (
        "import sys, mirol\n"
        "def progress(done, total):\n"
        "    if done == 5: print('started', flush=True)\n"
        f"mirol.join([{a!r}, {b!r}], {str(out_dir / 'joined.mp4')!r}, reencode=True, progress=progress)\n"
        "print('finished', flush=True)\n")
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    assert child.stdout.readline() == "started\n"
    child.send_signal(signal.SIGINT)
    stdout, stderr = child.communicate(timeout=60)
    assert child.returncode != 0 and "finished" not in stdout
    assert stderr.strip().splitlines()[-1] == "KeyboardInterrupt"
    assert not list(out_dir.iterdir())


def test_the_manual_shows_the_example_the_tests_run():
    """docs/python.md's PyAV code is python/examples/pyav_peel.py's, word for word."""
    manual = (EXAMPLES.parents[1] / "docs" / "python.md").read_text()
    section = manual[manual.index("## PyAV"):]
    shown = section[section.index("```python\n") + len("```python\n"):section.index("\n```", section.index("```python"))]
    assert shown.strip() and shown in (EXAMPLES / "pyav_peel.py").read_text()
