#!/usr/bin/python3
"""Two clips joined with a page peel, with PyAV (Debian's python3-av).

    python3 pyav_peel.py first.mp4 second.mp4 out.mp4 [SECONDS]

Decodes both clips, shows the first, peels over its last SECONDS (default
1) into the start of the second, shows the rest of the second, and encodes
H.264 in an MP4 at the first clip's frame rate and size (the second clip is
taken at its own size: give both the same, or scale it first). Sound is
left out.
"""

import sys
from fractions import Fraction

import av
import mirol


def rgb_frames(path):
    """The clip's frames as H x W x 3 RGB arrays, and its frame rate."""
    container = av.open(path)
    stream = container.streams.video[0]
    rate = stream.average_rate or Fraction(25)

    def frames():
        with container:
            for frame in container.decode(stream):
                yield frame.to_ndarray(format="rgb24")

    return frames(), rate, stream.codec_context.width, stream.codec_context.height


def main(first_path, second_path, out_path, seconds=1.0):
    firsts, rate, width, height = rgb_frames(first_path)
    seconds_frames, _, _, _ = rgb_frames(second_path)
    firsts = list(firsts)
    n = max(2, round(seconds * rate))
    if len(firsts) < n:
        sys.exit(f"{first_path} is shorter than the transition")

    with av.open(out_path, "w") as output:
        stream = output.add_stream("libx264", rate=rate)
        stream.width, stream.height, stream.pix_fmt = width, height, "yuv420p"

        def write(picture):
            frame = av.VideoFrame.from_ndarray(picture, format="rgb24")
            for packet in stream.encode(frame):
                output.mux(packet)

        for picture in firsts[:-n]:
            write(picture)
        # The transition: the first clip's last n frames peel off the
        # second clip's first n, frame k at progress k / (n - 1).
        out = None
        for k, outgoing in enumerate(firsts[-n:]):
            incoming = next(seconds_frames)
            out = mirol.peel(outgoing, incoming, k / (n - 1), corner="top-right", style="smooth", out=out)
            write(out)
        for picture in seconds_frames:
            write(picture)
        for packet in stream.encode():  # flush the encoder
            output.mux(packet)


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3], *(float(a) for a in sys.argv[4:]))
