#!/usr/bin/python3
"""The page peel made in Kdenlive's own GUI, as a user makes it, then rendered.

Kdenlive runs under Xvfb from a fresh configuration, with the peel's plug-in
and Kdenlive description installed where Kdenlive and MLT look for them. The
test drives the GUI with xdotool and Qt's accessibility interface (AT-SPI):

  1. four pictures into the bin (a, b, c, d);
  2. a, b and c end to end on V1, d on V2 starting during c;
  3. a same-track mix at the cut a|b and another at b|c, each switched to
     "Page Peel" in the mix's type list;
  4. a composition on d (V1's c under V2's d), switched to "Page Peel" and
     aimed in its panel: "Aim at an angle" ticked (the native transition),
     Angle 200 degrees and Curl radius 10 % typed into their fields;
  5. the project saved through the Save dialog, Kdenlive closed.

The saved project is then rendered with kdenlive_render, and for each of the
three peels the frame before it must be the clip before the cut, its middle
frame a peel in progress (like neither clip), the frame after it the clip
after the cut; the saved shadow must be half strength. The composition must
be saved aimed, and travel leftwards: its incoming clip shows on the right
before the left.

Each step waits for the widget it needs and retries; a screenshot of every
step is kept in the work folder, which is kept when the test fails.

Usage: kdenlive_gui_test.py [--plugin-dir DIR] [--description FILE]...
           [--mlt-module SO --mlt-metadata YML] [--name NAME --service SERVICE]
           [--work DIR] [--runs N] [--keep]
  --plugin-dir    the folder of the frei0r plug-in (FREI0R_PATH)
  --description   a Kdenlive description to install for the user, repeatable
  --mlt-module    the native MLT module, with --mlt-metadata its description
                  (MLT_REPOSITORY and MLT_DATA)
  --name          the transition's name in Kdenlive's lists (Page Peel)
  --service       the MLT service the saved project must hold (mirol_peel)
  --runs          run the whole test N times, each from a fresh configuration
Exit status 0 when every run passed, 1 when one failed or a tool the test
needs is missing. Without --plugin-dir, the installed package's transitions
are used as they are.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

WIDTH, HEIGHT = 1920, 1080  # Kdenlive's default profile, so no profile question
RENDER_WIDTH, RENDER_HEIGHT = 320, 180
FPS = 25

# The pictures, as ffmpeg's lavfi sources: each unlike the others.
PICTURES = {
    "a": "testsrc2=size={w}x{h}:rate=1",
    "b": "color=c=0x2040c0:size={w}x{h},drawgrid=w=120:h=120:t=4:c=white",
    "c": "smptebars=size={w}x{h}",
    "d": "color=c=0xc08020:size={w}x{h},drawgrid=w=160:h=90:t=4:c=black",
}


class Failure(Exception):
    pass


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def wait_for(what, probe, timeout=60.0, interval=0.25):
    """Calls probe until it returns something true; raises naming `what`."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = probe()
            if value:
                return value
        except Exception as e:  # the accessibility tree changes under us
            last_error = e
        time.sleep(interval)
    raise Failure(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))


class Desktop:
    """Xvfb, a session bus with the accessibility bus, and the tools to drive them."""

    def __init__(self, root):
        self.root = root
        self.procs = []
        self.env = dict(os.environ)
        home = os.path.join(root, "home")
        runtime = os.path.join(root, "runtime")
        tmp = os.path.join(root, "tmp")
        for d in (home, runtime, tmp):
            os.makedirs(d, exist_ok=True)
        os.chmod(runtime, 0o700)
        # A home, runtime and temporary folder of the test's own: Kdenlive keeps
        # its configuration under the first and a start-up lock in the last.
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime, TMPDIR=tmp,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        LC_ALL="C.UTF-8", LANG="C.UTF-8")
        for k in ("SESSION_MANAGER", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"):
            self.env.pop(k, None)
        self.home = home

    def start(self):
        # -noreset: without it Xvfb resets when its last client goes, taking
        # the root window's properties with it.
        r, w = os.pipe()
        self.procs.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(w,), stderr=subprocess.DEVNULL))
        os.close(w)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise Failure("Xvfb did not start")
            display += chunk
        os.close(r)
        self.env["DISPLAY"] = ":" + display.decode().strip()

        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env,
                               text=True)
        self.procs.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()

        self.procs.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                           env=self.env, stderr=subprocess.DEVNULL))
        address = wait_for("the accessibility bus", lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True, text=True).stdout.strip(),
            timeout=20)
        # Qt reads the accessibility bus from the root window's AT_SPI_BUS
        # property at start-up; asking the session bus instead races with its
        # own registration, and the application then never appears.
        subprocess.run(["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", address],
                       env=self.env, check=True)
        # This process is the accessibility client: pyatspi reads the same
        # environment.
        for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[k] = self.env[k]
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env["QT_ACCESSIBILITY"] = "1"

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()


class Gui:
    """Kdenlive's main window through AT-SPI and xdotool."""

    def __init__(self, desktop, shots):
        import pyatspi  # Debian's python3-pyatspi; imported once the bus is known
        self.at = pyatspi
        self.desktop = desktop
        self.shots = shots
        self.step = 0

    def xdo(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.desktop.env, check=True)

    def shot(self, name):
        self.step += 1
        path = os.path.join(self.shots, f"{self.step:02d}-{name}.png")
        subprocess.run(["import", "-window", "root", path], env=self.desktop.env,
                       stderr=subprocess.DEVNULL)

    def app(self):
        for a in self.at.Registry.getDesktop(0):
            if a is not None and (a.name or "").lower() == "kdenlive":
                return a
        return None

    def walk(self, node):
        stack = [node]
        while stack:
            a = stack.pop()
            yield a
            try:
                stack.extend(ch for ch in a if ch is not None)
            except Exception:
                pass

    @staticmethod
    def extents(a):
        c = a.queryComponent().getExtents(0)  # desktop coordinates
        return c.x, c.y, c.width, c.height

    def find(self, role, name=None, visible=True):
        root = self.app()
        if root is None:
            return []
        found = []
        for a in self.walk(root):
            try:
                if a.getRoleName() != role:
                    continue
                if name is not None and (a.name if not callable(name) else None) != name and \
                        not (callable(name) and name(a.name or "")):
                    continue
                if visible:
                    x, y, w, h = self.extents(a)
                    if w <= 0 or h <= 0 or x < 0 or y < 0:
                        continue
                found.append(a)
            except Exception:
                continue
        return found

    def one(self, role, name, timeout=30):
        return wait_for(f"{role} {name!r}", lambda: (self.find(role, name) or [None])[0], timeout)

    def click_at(self, x, y, button=1):
        self.xdo("mousemove", x, y)
        time.sleep(0.15)
        self.xdo("click", button)

    def click(self, a, button=1):
        x, y, w, h = self.extents(a)
        self.click_at(x + w // 2, y + h // 2, button)

    def key(self, *keys):
        self.xdo("key", "--delay", "60", *keys)

    def type(self, text):
        self.xdo("type", "--delay", "25", text)

    def menu(self, *path):
        """Triggers the menu item at path through its accessibility action."""
        def chain(item):
            names, node = [], item
            while node is not None:
                try:
                    if node.getRoleName() == "menu item":
                        names.append(node.name)
                    node = node.parent
                except Exception:
                    break
            return names[::-1]

        def trigger():
            for item in self.find("menu item", path[-1], visible=False):
                if chain(item)[-len(path):] == list(path):
                    item.queryAction().doAction(0)
                    return True
            return False
        wait_for("menu item " + " > ".join(path), trigger, timeout=20)
        time.sleep(0.8)

    # What the main window shows in fixed places: the timeline's empty area
    # and the tracks' target areas. They are found from the accessible track
    # names, not from pixel positions written here.
    def track_label(self, name):
        return self.one("label", name)

    def timeline_empty_spot(self):
        # Right of every clip on V1's row: a click there selects nothing and
        # makes the project monitor the one the keys go to.
        x, y, w, h = self.extents(self.track_label("V1"))
        ruler = self.find("label", "00:01:00:00")
        right = self.extents(ruler[0])[0] if ruler else x + 700
        return right, y + h

    def focus_timeline(self):
        self.click_at(*self.timeline_empty_spot())
        time.sleep(0.5)

    def seek(self, timecode):
        self.focus_timeline()
        self.menu("Monitor", "Focus Timecode")
        self.key("ctrl+a")
        self.type(timecode)
        self.key("Return")
        time.sleep(0.8)

    def seconds_to_x(self, seconds):
        """Where a time lies on the timeline, from the ruler's own labels."""
        twelve = self.extents(self.one("label", "00:00:12:00"))
        zero = [self.extents(a) for a in self.find("label", "00:00:00:00") if self.extents(a)[1] == twelve[1]]
        if not zero:
            raise Failure("the timeline ruler's labels are not visible")
        per_second = (twelve[0] - zero[0][0]) / 12.0
        return round(zero[0][0] + seconds * per_second)

    def target_track(self, name):
        # The narrow area left of a track's head makes it the video target,
        # where inserted clips go; it shows green while it is, and a click on
        # a green one turns it off again.
        x, y, w, h = self.extents(self.track_label(name))

        def green():
            r, g, b = self.pixel(8, y + h)
            return g > r + 40 and g > b + 40
        if not green():
            self.click_at(8, y + h)
            wait_for(f"{name} as the target track", green, timeout=10)

    def choose(self, combo_name, item):
        """Opens the combo box named combo_name and picks item from its list."""
        for attempt in range(5):
            combo = self.find("combo box", combo_name)
            if combo:
                self.click(combo[0])
                # The popup's entries report where they are once it is placed:
                # wait for two equal readings.
                try:
                    where = wait_for(f"{item!r} in the {combo_name!r} list", lambda: self._settled(
                        lambda: [self.extents(e) for e in self.find("list item", item)]), timeout=10)
                    self.click_at(where[0][0] + where[0][2] // 2, where[0][1] + where[0][3] // 2)
                    wait_for(f"the {item!r} panel", lambda: self.find("combo box", item), timeout=8)
                    time.sleep(1)
                    return
                except Failure:
                    self.key("Escape")
            time.sleep(1)
        raise Failure(f"could not choose {item!r} in the {combo_name!r} list")

    def type_list(self):
        """The selected mix's or composition's type list: the combo box that offers Page Peel."""
        for combo in self.find("combo box"):
            if any(e.name == self.transition_name for e in self.walk(combo)
                   if e.getRoleName() == "list item"):
                return combo
        return None

    def _settled(self, read):
        first = read()
        time.sleep(0.4)
        second = read()
        return second if first and first == second else None

    def pixel(self, x, y):
        """The screen's colour at x, y as (r, g, b)."""
        out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                             env=self.desktop.env, capture_output=True, check=True).stdout
        return tuple(out[:3])


def make_pictures(folder):
    paths = {}
    for name, source in PICTURES.items():
        path = os.path.join(folder, f"{name}.png")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        source.format(w=WIDTH, h=HEIGHT), "-frames:v", "1", path], check=True)
        paths[name] = path
    return paths


def build_project(gui, pictures, project):
    g = gui
    def loaded():
        # A start-up notice (programs Kdenlive would like) may hold the window.
        for dialog in g.find("dialog"):
            for button in g.find("push button", "OK"):
                g.click(button)
        return len(g.find("table cell", lambda n: n.endswith(".png"))) == 4
    wait_for("the four pictures in the bin", loaded, timeout=120, interval=1)
    g.shot("started")

    def insert(name, track, timecode=None, key="v"):
        g.target_track(track)
        if timecode:
            g.seek(timecode)
        g.click(g.one("table cell", f"{name}.png"))
        time.sleep(0.8)
        g.key(key)
        time.sleep(1.5)
        g.shot(f"inserted-{name}")

    # a, b, c end to end on V1 with Insert Clip Zone (V): each insert leaves
    # the cursor at the end of what it inserted. d on V2 with Overwrite Clip
    # Zone (B), with V1 (the current track) locked meanwhile, as overwriting
    # clears the zone on every active track.
    insert("a", "V1", "00:00:00:00")
    insert("b", "V1")
    insert("c", "V1")
    g.menu("Timeline", "Tracks", "Toggle Track Lock")
    insert("d", "V2", "00:00:12:00", key="b")
    g.menu("Timeline", "Tracks", "Toggle Track Lock")

    def mix(timecode, label):
        # The playhead in the first half of the clip after the cut, that clip
        # selected, then Mix Clips (U) mixes it with the clip before.
        g.target_track("V1")
        g.seek(timecode)
        g.menu("Timeline", "Selection", "Select Clip")
        g.key("u")
        time.sleep(1.5)
        g.menu("Timeline", "Selection", "Select Transition")
        combo = wait_for("the mix's type list", g.type_list, timeout=20)
        g.shot(f"{label}-made")
        g.choose(combo.name, g.transition_name)
        g.shot(f"{label}-page-peel")

    mix("00:00:05:10", "mix1")
    mix("00:00:10:05", "mix2")

    # The composition: d's context menu, "Insert a composition..." (the last
    # entry), its first composition; then switched to Page Peel.
    x, y, w, h = g.extents(g.track_label("V2"))
    at = g.seconds_to_x(13.5)
    g.click_at(at, y + h)
    time.sleep(0.8)
    g.click_at(at, y + h, button=3)
    time.sleep(1.2)
    g.shot("context-menu")
    g.key("Up")
    g.key("Right")
    time.sleep(0.8)
    g.key("Return")
    time.sleep(1.5)
    combo = wait_for("the composition's type list", g.type_list, timeout=20)
    g.shot("composition-made")
    g.choose(combo.name, g.transition_name)
    g.shot("composition-page-peel")
    aim_composition(g)
    g.shot("composition-aimed")

    g.focus_timeline()
    g.key("ctrl+s")
    name = g.one("text", "File name:")
    g.click(name)
    g.key("ctrl+a")
    g.type(project)
    g.key("Return")
    wait_for("the saved project", lambda: os.path.exists(project) and os.path.getsize(project) > 0,
             timeout=30)
    time.sleep(1)
    g.shot("saved")


# What the composition is aimed at through its panel, and how each
# transition's description saves it: the native one in degrees and a
# fraction of the diagonal, the frei0r one in its 0..1 (angle / 360,
# radius / 0.5).
AIM_DEGREES, AIM_PERCENT = 200, 10
SAVED_AIM = {
    "mirol_peel": {"aim": 1.0, "angle": 200.0, "radius": 0.1},
    "frei0r.mirol_peel": {"angle": 200.0 / 360.0, "radius": 0.2},
}


def aim_composition(g):
    """Ticks "Aim at an angle" (where the panel has it) and types the angle and
    the curl radius into their fields: the panel's value fields below the
    shadow's (the one at 50), in order."""
    def fields():
        found = []
        for f in g.find("spin button"):
            x, y, w, h = g.extents(f)
            if x > WIDTH // 2 // 2:  # the panel, right of the timeline's middle
                found.append((y, x, f))
        return sorted(found, key=lambda t: t[0])

    def shadow_row():
        for y, x, f in fields():
            try:
                if round(f.queryValue().currentValue) == 50:
                    return y
            except Exception:
                pass
        return None
    shadow_y = wait_for("the panel's Shadow field", shadow_row, timeout=20)
    labels = g.find("label", "Aim at an angle")
    if labels:
        lx, ly, lw, lh = g.extents(labels[0])
        boxes = [b for b in g.find("check box") if abs(g.extents(b)[1] + g.extents(b)[3] // 2 - (ly + lh // 2)) < lh]
        if not boxes:
            raise Failure("the 'Aim at an angle' check box is not in the panel")
        g.click(boxes[0])
        time.sleep(1)
    below = [f for y, x, f in fields() if y > shadow_y]
    if len(below) < 2:
        raise Failure(f"the panel shows {len(below)} value fields below the shadow, not Angle and Curl radius")
    for field, value in ((below[0], AIM_DEGREES), (below[1], AIM_PERCENT)):
        g.click(field)
        time.sleep(0.5)
        g.key("ctrl+a")
        g.type(str(value))
        g.key("Return")
        time.sleep(1)
        wait_for(f"the field to show {value}", lambda f=field, v=value: round(f.queryValue().currentValue) == v,
                 timeout=10)


def peel_transitions(project):
    """The peel transitions of the saved project: (in, out, properties)."""
    tree = ET.parse(project)
    fps = FPS

    def frames(t):
        h, m, s = t.split(":")
        return round((int(h) * 3600 + int(m) * 60 + float(s)) * fps)

    found = []
    for tr in tree.iter("transition"):
        props = {p.get("name"): (p.text or "") for p in tr.findall("property")}
        if "mirol_peel" not in props.get("mlt_service", ""):
            continue
        found.append((frames(tr.get("in")), frames(tr.get("out")), props))
    return sorted(found, key=lambda t: t[0])


def raw_frames(pattern_or_file):
    """Decodes pictures with ffmpeg into RENDER_WIDTH x RENDER_HEIGHT rgb24 frames."""
    cmd = ["ffmpeg", "-loglevel", "error", "-i", pattern_or_file, "-vf",
           f"scale={RENDER_WIDTH}:{RENDER_HEIGHT}:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]
    data = subprocess.run(cmd, check=True, capture_output=True).stdout
    size = RENDER_WIDTH * RENDER_HEIGHT * 3
    return [data[i:i + size] for i in range(0, len(data), size)]


def mean_difference(x, y):
    return sum(abs(p - q) for p, q in zip(x[::7], y[::7])) / (len(x[::7]) or 1)


def near_fraction(x, y, tolerance=24):
    """The share of pixels of x within tolerance of y, channel by channel."""
    near = total = 0
    for i in range(0, len(x), 3 * 5):
        total += 1
        if abs(x[i] - y[i]) <= tolerance and abs(x[i + 1] - y[i + 1]) <= tolerance and \
                abs(x[i + 2] - y[i + 2]) <= tolerance:
            near += 1
    return near / total


def render(project, folder, env, last):
    """Renders frames 0 to last of the saved project with kdenlive_render, as Kdenlive starts it."""
    with open(project, encoding="utf-8") as f:
        text = f.read()
    target = os.path.join(folder, "frame%04d.png")
    consumer = (f'<consumer mlt_service="avformat" target="{target}" vcodec="png" '
                f'width="{RENDER_WIDTH}" height="{RENDER_HEIGHT}" in="0" out="{last}" real_time="-1"/>\n ')
    at = text.find("<producer ")
    if at < 0:
        raise Failure("the saved project holds no producer")
    playlist = os.path.join(folder, "render.mlt")
    with open(playlist, "w", encoding="utf-8") as f:
        f.write(text[:at] + consumer + text[at:])
    result = subprocess.run(["kdenlive_render", shutil.which("melt"), playlist,
                             os.path.join(folder, "out.png")], env=env, capture_output=True,
                            text=True, timeout=600)
    if result.returncode != 0:
        raise Failure(f"kdenlive_render failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    frames = raw_frames(os.path.join(folder, "frame%04d.png"))
    if not frames:
        raise Failure("kdenlive_render wrote no frames")
    return frames


def check(peels, frames, pictures, service):
    """The three peels of the saved project, each from the clip before to the clip after."""
    if len(peels) != 3:
        raise Failure(f"the saved project holds {len(peels)} peels, not 3: {peels}")
    shown = {name: raw_frames(path)[0] for name, path in pictures.items()}
    # Sorted by start: the mix a|b, the mix b|c, the composition c -> d.
    expected = [("mix a -> b", "a", "b", True), ("mix b -> c", "b", "c", True),
                ("composition c -> d", "c", "d", False)]
    problems = []
    for (start, end, props), (what, before, after, is_mix) in zip(peels, expected):
        if props.get("mlt_service") != service:
            problems.append(f"{what}: saved as {props.get('mlt_service')!r}, not {service!r}")
        if ("kdenlive:mixcut" in props) != is_mix:
            problems.append(f"{what}: saved as {'a mix' if not is_mix else 'a composition'}")
        try:
            shadow = float(props.get("shadow", "nan"))
        except ValueError:
            shadow = float("nan")
        if shadow != 0.5:
            problems.append(f"{what}: the saved shadow is {props.get('shadow')!r}, not 0.5")
        if not is_mix:
            for name, value in SAVED_AIM.get(service, {}).items():
                try:
                    saved = float(props.get(name, "nan"))
                except ValueError:
                    saved = float("nan")
                if not abs(saved - value) < 1e-6:
                    problems.append(f"{what}: the saved {name} is {props.get(name)!r}, not {value}")
        if end + 1 >= len(frames) or start < 1:
            problems.append(f"{what}: frames {start}-{end} lie outside the render ({len(frames)})")
            continue
        # The clip before the cut up to the peel's first frame (progress 0),
        # the clip after it from its last (progress 1).
        cases = [("the frame before", start - 1, before), ("the first frame", start, before),
                 ("the last frame", end, after), ("the frame after", end + 1, after)]
        for label, index, name in cases:
            frame = frames[index]
            own = mean_difference(frame, shown[name])
            closest = min(shown, key=lambda n: mean_difference(frame, shown[n]))
            if closest != name or own > 12:
                problems.append(f"{what}: {label} (frame {index}) looks like {closest}, "
                                f"not {name} (mean difference {own:.1f})")
        # In between, a peel that uncovers the incoming clip as it goes.
        quarters = [start + (end - start) * k // 4 for k in (1, 2, 3)]
        shares = [(near_fraction(frames[i], shown[before]), near_fraction(frames[i], shown[after]))
                  for i in quarters]
        log(f"{what}: frames {start}-{end}; at {quarters}: " +
            ", ".join(f"{o:.0%} {before} {n:.0%} {after}" for o, n in shares))
        out_mid, in_mid = shares[1]
        if not is_mix:
            # Aimed at 200 degrees: leftwards, so the incoming clip shows in
            # the right third before the left.
            def third(frame, right):
                part = bytearray()
                for row in range(0, RENDER_HEIGHT, 2):
                    at = (row * RENDER_WIDTH + (RENDER_WIDTH * 2 // 3 if right else 0)) * 3
                    part += frame[at:at + RENDER_WIDTH // 3 * 3]
                return bytes(part)
            mid = frames[quarters[1]]
            right = near_fraction(third(mid, True), third(shown[after], True))
            left = near_fraction(third(mid, False), third(shown[after], False))
            log(f"{what}: at {quarters[1]} {right:.0%} of the right third and {left:.0%} of the left "
                f"third show {after}")
            if not right > left + 0.3:
                problems.append(f"{what}: not travelling leftwards: {right:.0%} of the right third and "
                                f"{left:.0%} of the left show {after} at frame {quarters[1]}")
        if not (0.05 <= out_mid <= 0.95 and 0.05 <= in_mid <= 0.95):
            problems.append(f"{what}: the middle frame {quarters[1]} is not a peel in progress "
                            f"({out_mid:.0%} as {before}, {in_mid:.0%} as {after})")
        if not (shares[0][0] > shares[2][0] and shares[0][1] < shares[2][1]):
            problems.append(f"{what}: the peel runs backwards: {shares[0][1]:.0%} of {after} "
                            f"uncovered at frame {quarters[0]}, {shares[2][1]:.0%} at {quarters[2]}")
    if problems:
        raise Failure("\n".join(problems))


def mlt_folder(variable):
    out = subprocess.run(["pkg-config", f"--variable={variable}", "mlt-framework-7"],
                         capture_output=True, text=True).stdout.strip()
    if not out or not os.path.isdir(out):
        raise Failure(f"MLT's {variable} is unknown (pkg-config mlt-framework-7; scripts/test.sh "
                      "installs libmlt-dev)")
    return out


def install_plugin(desktop, args):
    """Puts the build's transitions where Kdenlive and MLT find them, as the package does."""
    transitions = os.path.join(desktop.home, ".local", "share", "kdenlive", "transitions")
    os.makedirs(transitions, exist_ok=True)
    for d in args.description:
        shutil.copy(d, transitions)
    if args.plugin_dir:
        system = "/usr/lib/frei0r-1"
        desktop.env["FREI0R_PATH"] = args.plugin_dir + (":" + system if os.path.isdir(system) else "")
    if args.mlt_module:
        # MLT_REPOSITORY and MLT_DATA replace MLT's own folders: folders of
        # links to MLT's modules and data, with the build's beside them.
        modules = os.path.join(desktop.root, "mlt", "modules")
        data = os.path.join(desktop.root, "mlt", "data")
        os.makedirs(modules, exist_ok=True)
        os.makedirs(os.path.join(data, "mirol"), exist_ok=True)
        for folder, target in ((mlt_folder("moduledir"), modules), (mlt_folder("mltdatadir"), data)):
            for entry in os.listdir(folder):
                os.symlink(os.path.join(folder, entry), os.path.join(target, entry))
        os.symlink(os.path.abspath(args.mlt_module), os.path.join(modules, os.path.basename(args.mlt_module)))
        os.symlink(os.path.abspath(args.mlt_metadata),
                   os.path.join(data, "mirol", os.path.basename(args.mlt_metadata)))
        desktop.env["MLT_REPOSITORY"] = modules
        desktop.env["MLT_DATA"] = data


def run_once(args, work):
    desktop = Desktop(work)
    shots = os.path.join(work, "screenshots")
    os.makedirs(shots, exist_ok=True)
    pictures = make_pictures(work)
    project = os.path.join(work, "peels.kdenlive")
    kdenlive = None
    try:
        desktop.start()
        install_plugin(desktop, args)
        gui = Gui(desktop, shots)
        gui.transition_name = args.name
        kdenlive = subprocess.Popen(["kdenlive", "-i", ",".join(pictures[n] for n in "abcd")],
                                    env=desktop.env, cwd=work, stdout=open(os.path.join(work, "kdenlive.log"), "w"),
                                    stderr=subprocess.STDOUT)
        wait_for("Kdenlive's window", gui.app, timeout=120)
        try:
            build_project(gui, pictures, project)
        except Exception:
            gui.shot("failed")
            raise
        gui.key("ctrl+q")
        try:
            kdenlive.wait(30)
        except subprocess.TimeoutExpired:
            kdenlive.kill()
        # Rendered while the X server still runs: MLT's Qt module, which
        # composites Kdenlive's tracks, loads only with a display.
        peels = peel_transitions(project)
        frames = render(project, work, desktop.env, max([end for _, end, _ in peels] + [0]) + 2)
    finally:
        if kdenlive and kdenlive.poll() is None:
            kdenlive.kill()
        desktop.stop()
    check(peels, frames, pictures, args.service)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugin-dir")
    ap.add_argument("--description", action="append", default=[])
    ap.add_argument("--mlt-module", help="the native MLT module, libmltmirol.so")
    ap.add_argument("--mlt-metadata", help="its description for MLT, transition_mirol_peel.yml")
    ap.add_argument("--name", default="Page Peel", help="the transition's name in Kdenlive's lists")
    ap.add_argument("--service", default="mirol_peel", help="the MLT service it saves")
    ap.add_argument("--work")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()

    missing = [tool for tool in ("kdenlive", "kdenlive_render", "melt", "Xvfb", "xdotool", "xprop",
                                 "import", "ffmpeg", "dbus-daemon", "pkg-config")
               if not shutil.which(tool)]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi-bus-launcher (at-spi2-core)")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append("pyatspi (python3-pyatspi)")
    if missing:
        log("not installed: " + ", ".join(missing) + " (scripts/test.sh installs them)")
        return 1
    top = args.work or tempfile.mkdtemp(prefix="mirol-kdenlive-gui-")
    if args.runs > 1:
        # Each run in a process of its own: the accessibility client binds
        # itself to the first run's bus for the life of the process.
        failures = 0
        for run in range(1, args.runs + 1):
            rest = [a for a in sys.argv[1:]]
            for flag in ("--runs", "--work"):
                while flag in rest:
                    i = rest.index(flag)
                    del rest[i:i + 2]
            code = subprocess.run([sys.executable, os.path.abspath(__file__), *rest, "--work",
                                   os.path.join(top, f"run{run}")]).returncode
            log(f"run {run}: {'passed' if code == 0 else f'FAILED (exit {code})'}")
            failures += code != 0
        return 1 if failures else 0
    # A folder of this run's own: what an earlier run left is removed.
    shutil.rmtree(top, ignore_errors=True)
    os.makedirs(top)
    try:
        run_once(args, top)
        log("passed")
        if not args.keep:
            shutil.rmtree(top, ignore_errors=True)
        return 0
    except Failure as e:
        log(f"FAILED: {e}\nscreenshots and logs kept in {top}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
