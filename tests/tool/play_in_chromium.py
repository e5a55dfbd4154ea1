#!/usr/bin/env python3
"""Plays a video to its end in a <video> element of headless Chromium.

    play_in_chromium.py VIDEO [TIMEOUT_SECONDS]

Serves VIDEO and a page on localhost, starts Debian's chromium headless
with a new empty profile, and waits for the page to post what happened:
the frames it presented (counted with requestVideoFrameCallback), for each
its media time and the mean red, green and blue of the picture as drawn on
a canvas, the frames the player itself says it decoded and dropped,
whether playback reached its end, and any error. Prints that as one JSON
object and exits 0 when playback ended without an error, 1 otherwise (2 on
a usage error).
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

PAGE = """<!doctype html>
<html><body>
<video id="v" muted playsinline preload="auto"></video>
<canvas id="c" width="16" height="16"></canvas>
<script>
const v = document.getElementById("v");
const canvas = document.getElementById("c");
const c = canvas.getContext("2d", {willReadFrequently: true});
// The picture at its own size as shown (turned by its display matrix),
// halved until it is at most 640 wide.
v.onloadedmetadata = () => {
  let w = v.videoWidth, h = v.videoHeight;
  while (w > 640) { w = Math.ceil(w / 2); h = Math.ceil(h / 2); }
  canvas.width = w;
  canvas.height = h;
};
let presented = 0, last = -1, reported = 0;
const frames = [];
function post(result) {
  const q = v.getVideoPlaybackQuality();
  result.presented = presented;
  result.lastMediaTime = last;
  result.reportedPresented = reported;
  result.frames = frames;
  result.decoded = q.totalVideoFrames;
  result.dropped = q.droppedVideoFrames;
  result.duration = v.duration;
  result.canPlay = v.canPlayType(TYPE);
  fetch("/result", {method: "POST", body: JSON.stringify(result)});
}
function frame(now, meta) {
  presented++;
  last = meta.mediaTime;
  c.drawImage(v, 0, 0, canvas.width, canvas.height);
  const d = c.getImageData(0, 0, canvas.width, canvas.height).data;
  const mean = [0, 0, 0];
  for (let i = 0; i < d.length; i += 4) for (let k = 0; k < 3; k++) mean[k] += d[i + k];
  frames.push([meta.mediaTime].concat(mean.map(m => m / (canvas.width * canvas.height))));
  reported = meta.presentedFrames;
  v.requestVideoFrameCallback(frame);
}
v.requestVideoFrameCallback(frame);
v.onended = () => post({ended: true});
v.onerror = () => post({ended: false, error: v.error ? v.error.code + " " + v.error.message : "error"});
// A quarter of the speed, so that a slow machine presents every frame.
v.playbackRate = 0.25;
v.src = "video";
v.play().catch(e => post({ended: false, error: String(e)}));
</script>
</body></html>
"""

TYPES = {".mp4": "video/mp4", ".mov": "video/quicktime", ".mkv": "video/x-matroska", ".webm": "video/webm"}


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    video = sys.argv[1]
    timeout = float(sys.argv[2]) if len(sys.argv) == 3 else 120
    kind = TYPES.get(os.path.splitext(video)[1].lower(), "video/mp4")
    page = PAGE.replace("TYPE", json.dumps(kind)).encode()
    results = []
    done = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path == "/":
                body, kind_sent = page, "text/html"
            elif self.path == "/video":
                with open(video, "rb") as f:
                    body = f.read()
                kind_sent = kind
            else:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", kind_sent)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            results.append(self.rfile.read(length).decode())
            self.send_response(204)
            self.end_headers()
            done.set()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix="mirol-chromium-")
    command = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + profile]
    # Chromium's sandbox refuses to run as root; as anyone else it stays on.
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    command.append("http://127.0.0.1:%d/" % server.server_address[1])
    try:
        browser = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
    except OSError as e:
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
        print(json.dumps({"ended": False, "error": "cannot start chromium (scripts/deps.sh installs it): %s" % e}))
        return 1
    try:
        finished = done.wait(timeout)
    finally:
        browser.terminate()
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    result = json.loads(results[0]) if results else {"ended": False, "error": "no answer in %g s" % timeout}
    if not finished:
        result["error"] = result.get("error") or "no answer in %g s" % timeout
    print(json.dumps(result))
    return 0 if result.get("ended") and not result.get("error") else 1


if __name__ == "__main__":
    sys.exit(main())
