#!/usr/bin/env python3
"""The main job in the real program, in a private Xvfb, driven by real input through xdotool.

    main_job.py PROGRAM SCREENSHOT_FOLDER

Opens a DOS-coded Russian letter through the real open-file dialog, sees "Dos-Win" turn blue,
converts with a double-click whose second click the held window drops, checks the file and its
backup byte for byte, converts back and forth with Return and keypad Enter, shows the viewer and the About window,
checks the three windows' sizes, places and controls by their pixels and that the viewer and
About are transient for the main window, quits with "Выход", and checks that the program wrote
nothing into its home and configuration folders, its run-time folder, and left no process
behind (a session bus launched for it). Where the job runs inside a session bus, the program is
passed it and is seen on the accessibility bus; its X window class is the one its desktop entry
names, and a screen reader finds the windows by their roles (frames and a dialog), the progress
bar by its name, and the viewer's text as the text it shows. Then starts it without
XDG_RUNTIME_DIR (closed, and ended by SIGTERM and SIGINT: nothing left in the temporary folder,
nothing printed), and on small screens at scales 2 and 1.5 (the main and About windows wholly on
the screen). Until then no window manager runs: Qt gives the focus itself when none is there,
and the windows then have no frames, so a window's geometry is its client area. Last, under
openbox on small screens at scales 1.5 and 2, the main window, the file dialog and About lie
wholly on the screen with the frames openbox gives them, and About shows again where it was;
at scale 1 an error box's title is drawn whole.
"""

import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from collections import Counter
from pathlib import Path

import session

TIMEOUT = 10.0

# The letter, with DOS line ends; cp866 and cp1251 agree with the program's tables on letters.
LETTER = (
    "Здравствуйте, Мария Ивановна!\r\n"
    "Посылаю Вам письмо, записанное в кодировке DOS.\r\n"
    "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n"
    "ЁЖИК В ТУМАНЕ, 1975\r\n"
)
DOS_BYTES = LETTER.encode("cp866")
# "письмо" in DOS bytes: a name that is not UTF-8.
OLD_NAME = "письмо".encode("cp866")
WIN_BYTES = LETTER.encode("cp1251")


# The main window as it was laid out: client area, place, and each control's left, top, width
# and height in it.
MAIN_SIZE = (243, 133)
MAIN_PLACE = (362, 96)
BUTTON1 = (8, 40, 57, 25)
BUTTON2 = (72, 40, 57, 25)
MAIN_CLOSE = (128, 96, 105, 25)
BTN_VIEW = (8, 8, 105, 25)
BTN_ASCII = (128, 8, 105, 25)
BTN_ABOUT = (8, 96, 105, 25)
CHECKBOX1 = (136, 48, 97, 17)
PROGRESS_BAR1 = (8, 72, 225, 16)

VIEWER_SIZE = (295, 258)
VIEWER_LABEL1_TOP = 8
VIEWER_EXIT = (104, 224, 89, 25)
RICH_EDIT1 = (8, 32, 273, 185)

ABOUT_SIZE = (297, 259)
PANEL1 = (24, 8, 249, 201)
ABOUT_CLOSE = (96, 224, 97, 25)
LABEL6 = (24 + 64, 8 + 168, 125, 13)
STRIPS = [(24 + 8, 8 + 8, 233, 9), (24 + 8, 8 + 152, 233, 9)]
CL_BACKGROUND = (0x3A, 0x6E, 0xA5)

PLACE_TOLERANCE = 2  # pixels a frame may lie inside its rectangle, as styles draw them
REACH = 5  # how far around an expected edge it is looked for


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=TIMEOUT, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        try:
            result = probe()
        except subprocess.CalledProcessError:
            result = None  # a window that is just appearing or going
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


_libc = ctypes.CDLL(None, use_errno=True)


def end(process, log):
    """Asks a helper process to end, kills it if it will not, and closes its log."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    log.close()


def die_with_us():
    # Even when this script is killed outright, nothing it started outlives it.
    PR_SET_PDEATHSIG = 1
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class XServer:
    """Xvfb on a free display, reachable only through a cookie of our own."""

    def __init__(self, folder: Path, screen="1024x768"):
        cookie = os.urandom(16).hex()
        server_auth = folder / "server.xauth"
        self.client_auth = folder / "client.xauth"
        server_auth.touch(mode=0o600)
        self.client_auth.touch(mode=0o600)
        # The server takes every cookie in its file, whatever display the entry names.
        subprocess.run(["xauth", "-q", "-f", str(server_auth), "add", "zorvane/unix:0", ".",
                        cookie], check=True)
        read_end, write_end = os.pipe()
        self.log = open(folder / f"xvfb-{screen}.log", "wb")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen}x24", "-nolisten",
             "tcp", "-auth", str(server_auth), "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self.log,
            stderr=subprocess.STDOUT, preexec_fn=die_with_us)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + TIMEOUT
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise Failure("Xvfb did not start: " + (folder / f"xvfb-{screen}.log").read_text())
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        subprocess.run(["xauth", "-q", "-f", str(self.client_auth), "add", self.display, ".",
                        cookie], check=True)
        self.env = {"DISPLAY": self.display, "XAUTHORITY": str(self.client_auth)}

    def run(self, *args, binary=False):
        env = dict(os.environ, **self.env)
        result = subprocess.run([str(a) for a in args], env=env, capture_output=True, check=True,
                                timeout=TIMEOUT)
        return result.stdout if binary else result.stdout.decode("utf-8", "replace")

    def stop(self):
        end(self.process, self.log)


class Shot:
    """One window's pixels, as X holds them."""

    def __init__(self, x: XServer, window: int):
        self.ppm = x.run("import", "-silent", "-window", window, "-depth", "8", "ppm:-", binary=True)
        fields = []
        pos = 0
        while len(fields) < 4:
            while self.ppm[pos:pos + 1].isspace():
                pos += 1
            if self.ppm[pos:pos + 1] == b"#":
                pos = self.ppm.index(b"\n", pos)
                continue
            end = pos
            while not self.ppm[end:end + 1].isspace():
                end += 1
            fields.append(self.ppm[pos:end])
            pos = end
        check(fields[0] == b"P6" and fields[3] == b"255", "unexpected picture format")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = self.ppm[pos + 1:]

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def save(self, path: Path):
        subprocess.run(["convert", "ppm:-", str(path)], input=self.ppm, check=True)


def differs(a, b, tolerance=12):
    return max(abs(p - q) for p, q in zip(a, b)) > tolerance


def luminance(p):
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) // 1000


def is_blue(p):
    return p[2] > 150 and p[2] - max(p[0], p[1]) > 90


def is_red(p):
    return p[0] > 150 and p[0] - max(p[1], p[2]) > 90


def background(shot):
    # The top left corner of every window's client area is bare.
    return shot.at(2, 2)


def first_change(shot, points, bg):
    for n, (x, y) in enumerate(points):
        if 0 <= x < shot.width and 0 <= y < shot.height and differs(shot.at(x, y), bg):
            return n
    return None


def frame_of(shot, rect):
    """The control's outer edges, found by walking in from the bare face around each one."""
    x, y, w, h = rect
    bg = background(shot)
    mid_x, mid_y = x + w // 2, y + h // 2
    right, bottom = x + w - 1, y + h - 1
    span = range(-REACH, REACH + 1)
    found = [
        first_change(shot, [(x + d, mid_y) for d in span], bg),
        first_change(shot, [(mid_x, y + d) for d in span], bg),
        first_change(shot, [(right - d, mid_y) for d in span], bg),
        first_change(shot, [(mid_x, bottom - d) for d in span], bg),
    ]
    if None in found:
        return None
    return (x - REACH + found[0], y - REACH + found[1], right + REACH - found[2],
            bottom + REACH - found[3])


def check_frame(shot, name, rect):
    x, y, w, h = rect
    want = (x, y, x + w - 1, y + h - 1)
    got = frame_of(shot, rect)
    check(got is not None, f"{name}: no frame within {REACH} px of {rect}")
    # A frame lies on its rectangle or just inside it, never outside.
    inward = [got[0] - want[0], got[1] - want[1], want[2] - got[2], want[3] - got[3]]
    check(all(0 <= d <= PLACE_TOLERANCE for d in inward),
          f"{name}: edges at {got}, expected {want}")


def ink_box(shot, rect, is_ink):
    x, y, w, h = rect
    points = [(i, j) for j in range(y, y + h) for i in range(x, x + w) if is_ink(shot.at(i, j))]
    if not points:
        return None
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs), min(ys), max(xs), max(ys))


def caption_box(shot, rect):
    """The caption's ink inside a button, inside the frame and its bevel."""
    x, y, w, h = rect
    inner = (x + 3, y + 3, w - 6, h - 6)
    face = shot.at(x + 4, y + h // 2)
    return ink_box(shot, inner,
                   lambda p: is_blue(p) or luminance(p) < min(110, luminance(face) - 60))


def check_caption_fits(shot, name, rect):
    box = caption_box(shot, rect)
    check(box is not None, f"{name}: no caption")
    x, y, w, h = rect
    check(box[0] >= x + 4 and box[2] <= x + w - 5 and box[1] >= y + 4 and box[3] <= y + h - 5,
          f"{name}: caption {box} reaches the edge of {rect}, so it is clipped")
    return box


def caption_in(shot, rect, colour):
    x, y, w, h = rect
    return ink_box(shot, (x + 3, y + 3, w - 6, h - 6), colour) is not None


def caption_blue(shot, rect):
    return caption_in(shot, rect, is_blue)


class Program:
    """The program with a home and a configuration folder of its own; its log and run-time
    folder lie outside both. Given a temporary folder, it runs as after su - or over ssh: with
    no run-time folder, and that temporary folder for its own."""

    def __init__(self, x: XServer, binary: str, home: Path, config: Path, work: Path,
                 temp: Path = None, scale=None):
        self.x = x
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "DBUS_", "WAYLAND_"))}
        env.update(x.env, HOME=str(home), XDG_CONFIG_HOME=str(config), LANG="C.UTF-8",
                   QT_QPA_PLATFORM="xcb")
        if session.session_bus():
            env["DBUS_SESSION_BUS_ADDRESS"] = session.session_bus()
        if scale is not None:
            env["QT_SCALE_FACTOR"] = str(scale)
        if temp is None:
            runtime = work / "runtime"
            runtime.mkdir(mode=0o700, exist_ok=True)
            env["XDG_RUNTIME_DIR"] = str(runtime)
            self.log_path = work / "zorvane.log"
        else:
            env["TMPDIR"] = str(temp)
            self.log_path = work / f"zorvane-{temp.name}.log"
        if scale is not None:
            self.log_path = work / f"zorvane-scale{scale}.log"
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([binary], env=env, cwd=home, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        preexec_fn=die_with_us)

    def windows(self):
        check(self.process.poll() is None, f"the program ended with {self.process.returncode}")
        try:
            out = self.x.run("xdotool", "search", "--onlyvisible", "--pid", self.process.pid)
        except subprocess.CalledProcessError:
            return []  # none visible
        return [int(w) for w in out.split()]

    def name(self, window):
        return self.x.run("xdotool", "getwindowname", window).rstrip("\n")

    def window_named(self, wanted):
        try:
            return wait_for(f"a window named {wanted!r}", lambda: next(
                (w for w in self.windows() if self.name(w) == wanted), None))
        except Failure as failure:
            shown = [self.name(w) for w in self.windows()]
            raise Failure(f"{failure}; shown: {shown}") from None

    def geometry(self, window):
        info = {}
        for line in self.x.run("xwininfo", "-id", window).splitlines():
            key, _, value = line.strip().partition(":")
            info[key] = value.strip()
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                int(info["Width"]), int(info["Height"]))

    def click(self, window, rect):
        left, top, _, _ = self.geometry(window)
        x, y, w, h = rect
        self.x.run("xdotool", "mousemove", "--sync", left + x + w // 2, top + y + h // 2,
                   "click", "1")
        self.move_away()

    def click_until(self, window, rect, what, probe, tries=3):
        """Clicks until `probe` finds what the click opens: a click that reaches the window just
        as the command before it ends is dropped with the input that command held."""
        for attempt in range(tries):
            self.click(window, rect)
            try:
                return wait_for(what, probe, timeout=3)
            except Failure:
                if attempt == tries - 1:
                    raise

    def double_click(self, window, rect, gap_ms=150):
        left, top, _, _ = self.geometry(window)
        x, y, w, h = rect
        self.x.run("xdotool", "mousemove", "--sync", left + x + w // 2, top + y + h // 2,
                   "click", "--repeat", "2", "--delay", gap_ms, "1")
        self.move_away()

    def key(self, name):
        self.x.run("xdotool", "key", "--clearmodifiers", name)

    def hover(self, window, x, y):
        left, top, _, _ = self.geometry(window)
        self.x.run("xdotool", "mousemove", "--sync", left + x, top + y)

    def move_away(self):
        # Off every window, so that no tooltip lies over what is looked at next.
        self.x.run("xdotool", "mousemove", "--sync", 5, 760)

    def shot_when(self, what, window, ready, timeout=TIMEOUT):
        def probe():
            shot = Shot(self.x, window)
            return shot if ready(shot) else None

        return wait_for(what, probe, timeout)

    def settled(self, window, checks, timeout=5.0):
        """The first picture of the window that passes the checks; the last failure if none."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                shot = Shot(self.x, window)
                checks(shot)
                return shot
            except (Failure, subprocess.CalledProcessError):
                if time.monotonic() > deadline:
                    raise
            time.sleep(0.05)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


def check_window(program, window, name, size, place):
    geometry = program.geometry(window)
    check(geometry[2:] == size, f"{name}: client area {geometry[2:]}, expected {size}")
    check(all(abs(g - p) <= 1 for g, p in zip(geometry[:2], place)),
          f"{name}: placed at {geometry[:2]}, expected {place}")
    hints = program.x.run("xprop", "-id", window, "WM_NORMAL_HINTS")
    fixed = f"{size[0]} by {size[1]}"
    check(f"minimum size: {fixed}" in hints and f"maximum size: {fixed}" in hints,
          f"{name}: not fixed at {fixed}:\n{hints}")
    # The title bar a window manager gives it: system menu and minimise, no maximise.
    motif = program.x.run("xprop", "-id", window, "_MOTIF_WM_HINTS")
    fields = [int(n, 16) for n in re.findall(r"0x[0-9a-f]+", motif)]
    check(len(fields) == 5, f"{name}: no frame hints ({motif.strip()})")
    functions, decorations = fields[1], fields[2]
    MINIMIZE, MAXIMIZE, CLOSE = 0x8, 0x10, 0x20
    TITLE, MENU, MINIMIZE_BOX, MAXIMIZE_BOX = 0x8, 0x10, 0x20, 0x40
    check(functions & MINIMIZE and functions & CLOSE and not functions & MAXIMIZE
          and decorations & TITLE and decorations & MENU and decorations & MINIMIZE_BOX
          and not decorations & MAXIMIZE_BOX, f"{name}: frame hints {motif.strip()}")
    icon = program.x.run("xprop", "-id", window, "-len", "8", "_NET_WM_ICON")
    check("_NET_WM_ICON(CARDINAL) =" in icon, f"{name}: no icon ({icon.strip()})")


def every_file(*folders):
    """Each file and folder under the folders, with the bytes of each file."""
    return {str(path): path.read_bytes() if path.is_file() else None
            for folder in folders for path in sorted(folder.rglob("*"))}


def check_untouched(before, after):
    written = sorted(set(after) - set(before))
    gone = sorted(set(before) - set(after))
    changed = sorted(p for p in set(before) & set(after) if before[p] != after[p])
    check(not (written or gone or changed),
          f"the program left traces: written {written}, gone {gone}, changed {changed}")


def check_owned(program, window, name, main):
    """A secondary window is transient for the main window: one entry for the program in a
    taskbar, kept over the main window and minimised with it."""
    prop = program.x.run("xprop", "-id", window, "WM_TRANSIENT_FOR")
    owner = re.search(r"window id # (0x[0-9a-f]+)", prop)
    check(owner is not None and int(owner.group(1), 16) == main,
          f"{name}: not transient for the main window ({prop.strip()})")


def centred_on(main, size):
    # Integer division toward zero, a negative place becoming 0.
    x, y, w, h = main
    return (max(0, x + int((w - size[0]) / 2)), max(0, y + int((h - size[1]) / 2)))


def open_letter(program, main, letter: Path, paste=False):
    program.click(main, BTN_VIEW)
    dialog = wait_for("the open-file dialog",
                      lambda: next((w for w in program.windows() if w != main), None))
    program.x.run("xdotool", "windowfocus", "--sync", dialog)
    program.x.run("xdotool", "key", "--clearmodifiers", "ctrl+a")
    if paste:
        # xdotool types a letter that the keyboard's map lacks through a key it remaps for it,
        # and drops some of them: such a name is pasted, as a user may paste it too.
        subprocess.run(["xclip", "-selection", "clipboard"], input=str(letter).encode(),
                       env=dict(os.environ, **program.x.env), check=True)
        program.x.run("xdotool", "key", "--clearmodifiers", "ctrl+v")
    else:
        program.x.run("xdotool", "type", "--delay", "5", str(letter))
    program.x.run("xdotool", "key", "Return")
    try:
        wait_for("the dialog to take the name", lambda: dialog not in program.windows(), 2.0)
    except Failure:
        # The first Return may only close the name completer's list.
        program.x.run("xdotool", "key", "Return")
        wait_for("the dialog to close", lambda: dialog not in program.windows())


def main_window_checks(shot):
    for name, rect in [("BtnView", BTN_VIEW), ("Button1", BUTTON1), ("Button2", BUTTON2),
                       ("BtnAscii", BTN_ASCII), ("BtnAbout", BTN_ABOUT),
                       ("BtnClose", MAIN_CLOSE), ("ProgressBar1", PROGRESS_BAR1)]:
        check_frame(shot, name, rect)
        if name != "ProgressBar1":
            check_caption_fits(shot, name, rect)
    # The check box draws its box at its left edge, centred on its height, and its caption
    # after it within its width.
    x, y, w, h = CHECKBOX1
    bg = background(shot)
    ink = ink_box(shot, (x - REACH, y - REACH, w + 2 * REACH, h + 2 * REACH),
                  lambda p: differs(p, bg))
    check(ink is not None, "CheckBox1: nothing drawn")
    check(x <= ink[0] <= x + PLACE_TOLERANCE, f"CheckBox1: begins at {ink[0]}, expected {x}")
    check(ink[1] >= y and ink[3] <= y + h - 1, f"CheckBox1: {ink} outside its height {y}..")
    check(abs((ink[1] + ink[3]) / 2 - (y + h / 2)) <= 2, f"CheckBox1: box {ink} not centred")
    check(ink[2] <= x + w - 2, f"CheckBox1: caption runs to {ink[2]}, past its width")


def viewer_checks(shot, summary):
    check_frame(shot, "BitBtn1", VIEWER_EXIT)
    check_caption_fits(shot, "BitBtn1", VIEWER_EXIT)
    check_frame(shot, "RichEdit1", RICH_EDIT1)
    bg = background(shot)
    band = (0, VIEWER_LABEL1_TOP - 2, VIEWER_SIZE[0], 13 + 4)
    label = ink_box(shot, band, lambda p: luminance(p) < luminance(bg) - 80)
    check(label is not None, "Label1: no summary")
    left = 50 - len(summary) // 2
    check(left <= label[0] <= left + PLACE_TOLERANCE,
          f"Label1: summary begins at {label[0]}, expected {left}")
    check(label[1] >= VIEWER_LABEL1_TOP and label[3] <= VIEWER_LABEL1_TOP + 12,
          f"Label1: summary spans rows {label[1]}..{label[3]}, expected within 8..20")
    check(label[2] < VIEWER_SIZE[0] - 8, f"Label1: summary runs to {label[2]}, off the window")


def about_checks(shot):
    check_frame(shot, "Panel1", PANEL1)
    check_frame(shot, "BtnClose", ABOUT_CLOSE)
    check_caption_fits(shot, "BtnClose", ABOUT_CLOSE)
    x, y, w, h = LABEL6
    near = (x - REACH, y - REACH, w + 2 * REACH, h + 2 * REACH)
    address = ink_box(shot, near, lambda p: not differs(p, CL_BACKGROUND, 40))
    check(address is not None, "Label6: no address in the desktop's colour")
    check(x <= address[0] <= x + PLACE_TOLERANCE and address[1] >= y and address[3] <= y + h,
          f"Label6: address at {address}, expected from {x}, {y} within 13 rows")
    underline = [j for j in range(address[1], address[3] + 1)
                 if sum(not differs(shot.at(i, j), CL_BACKGROUND, 40)
                        for i in range(address[0], address[2] + 1))
                 >= 0.9 * (address[2] - address[0] + 1)]
    check(underline, "Label6: address not underlined")


def strips_hide(shot):
    bg = background(shot)
    for x, y, w, h in STRIPS:
        for j in range(y, y + h):
            for i in range(x, x + w):
                if differs(shot.at(i, j), bg):
                    return False
    return True


def whole_lines(shot):
    """No line stands half under a strip: the rows beside the strips are bare."""
    bg = background(shot)
    (x, top, w, h), (_, bottom, _, _) = STRIPS
    rows = [*range(PANEL1[1] + 2, top), top + h, bottom - 1]
    return all(not differs(shot.at(i, j), bg) for j in rows for i in range(x, x + w))


def scrolling_area(shot):
    x, y, w, h = STRIPS[0]
    return bytes(b for j in range(y + h, STRIPS[1][1]) for i in range(x, x + w)
                 for b in shot.at(i, j))


def check_nothing_outlives(x, what):
    """Nothing the program started is left once it has ended: a bus daemon it launched would be
    this job's child now."""
    # xclip serves the name the job pasted until another program takes the clipboard.
    left = session.end_leftovers({x.process.pid}, own=("xclip",))
    check(not left, f"{what}: left running {sorted(left.values())}")


def check_the_session(program, main):
    """The window class its desktop entry names, for the shells of X11; and, inside a session
    bus, the program heard on the accessibility bus."""
    wanted = session.desktop_entry_key("StartupWMClass")
    if wanted is not None:
        classes = re.findall(r'"([^"]*)"', program.x.run("xprop", "-id", main, "WM_CLASS"))
        check(len(classes) == 2 and classes[1] == wanted,
              f"WM_CLASS {classes}, the desktop entry's StartupWMClass {wanted}")
    if session.session_bus():
        wait_for("the program on the accessibility bus",
                 lambda: "Zorvane" in session.accessible_applications())


class Heard:
    """The program as a screen reader finds it on the accessibility bus (AT-SPI), asked through
    gdbus: its windows and their controls, each a role, a name and, for text, the text."""

    def __init__(self):
        reply = self._call("--session", "--dest", "org.a11y.Bus", "--object-path",
                           "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress")
        self.address = re.fullmatch(r"\('(.*)',\)", reply).group(1)
        self.application = next(
            (node for node in self.children((None, "/org/a11y/atspi/accessible/root"))
             if self.name(node) == "Zorvane"), None)
        check(self.application is not None, "no Zorvane on the accessibility bus")

    @staticmethod
    def _call(*args):
        return subprocess.run(["gdbus", "call", *args], capture_output=True, text=True,
                              check=True, timeout=TIMEOUT).stdout.strip()

    def ask(self, node, method, *args):
        bus, path = node
        return self._call("--address", self.address, "--dest",
                          bus or "org.a11y.atspi.Registry", "--object-path", path, "--method",
                          method, *args)

    def children(self, node):
        # gdbus names the type of the first element only.
        listing = self.ask(node, "org.a11y.atspi.Accessible.GetChildren")
        return re.findall(r"\('([^']+)', (?:objectpath )?'([^']+)'\)", listing)

    def role(self, node):
        return re.fullmatch(r"\('(.*)',\)", self.ask(node, "org.a11y.atspi.Accessible."
                                                            "GetRoleName")).group(1)

    def name(self, node):
        reply = self.ask(node, "org.freedesktop.DBus.Properties.Get",
                         "org.a11y.atspi.Accessible", "Name")
        found = re.fullmatch(r"\(<'(.*)'>,\)", reply)
        return found.group(1) if found else reply

    def showing(self, node):
        ATSPI_STATE_SHOWING = 25
        # "([uint32 1107296256, 0],)": the numbers, not the type's width.
        reply = self.ask(node, "org.a11y.atspi.Accessible.GetState")
        words = [int(n) for n in re.findall(r"(?<!\w)\d+", reply)]
        return bool(words and words[0] >> ATSPI_STATE_SHOWING & 1)

    def text(self, node):
        # Typed: gdbus would take a bare "-1" for an option.
        return self.ask(node, "org.a11y.atspi.Text.GetText", "int32 0", "int32 -1")

    def find(self, role, name, under=None, depth=4):
        """The first node of that role and name shown, depth first; None when there is none."""
        for child in self.children(under or self.application):
            if self.role(child) == role and self.name(child) == name and self.showing(child):
                return child
            if depth > 1:
                found = self.find(role, name, child, depth - 1)
                if found is not None:
                    return found
        return None

    def window(self, role, name):
        return wait_for(f"the {role} {name!r} on the accessibility bus",
                        lambda: self.find(role, name, depth=1))


def check_heard(heard, role, name, controls=()):
    """A window of the role and name a screen reader should find, and controls in it, each a
    role, a name and what its text holds (None: no text to read)."""
    window = heard.window(role, name)
    for control_role, control_name, holds in controls:
        control = heard.find(control_role, control_name, window)
        check(control is not None,
              f"{name}: no {control_role} {control_name!r} for a screen reader")
        if holds is not None:
            text = heard.text(control)
            check(holds in text, f"{name}: {control_name!r} reads {text[:200]!r}, "
                                 f"expected it to hold {holds!r}")


def check_start_without_runtime_folder(x, binary, home, config, work):
    """Without XDG_RUNTIME_DIR the program runs with a private folder of its own in the temporary
    folder, where Qt would have made runtime-USER and said so; closed or ended by a signal, it
    leaves the temporary folder as it found it and has printed nothing."""
    for ending in ("close", "SIGTERM", "SIGINT"):
        temp = work / f"tmp-{ending}"
        temp.mkdir(mode=0o700)
        program = Program(x, binary, home, config, work, temp=temp)
        try:
            main = program.window_named("Zorvane")
            made = list(temp.iterdir())
            check(len(made) == 1 and made[0].is_dir() and made[0].stat().st_mode & 0o777 == 0o700,
                  f"{ending}: the temporary folder holds {made} while the program runs, expected "
                  "one private folder")
            if ending == "close":
                program.click(main, MAIN_CLOSE)
            else:
                program.process.send_signal(getattr(signal, ending))
            code = wait_for("the program to end", lambda: program.process.poll() is not None
                            and (program.process.returncode,))[0]
            expected = 0 if ending == "close" else -getattr(signal, ending)
            check(code == expected, f"{ending}: the program ended with {code}, expected {expected}")
            left = list(temp.iterdir())
            check(not left, f"{ending}: the program left {left} in the temporary folder")
            check_nothing_outlives(x, ending)
            program.log.flush()
            printed = program.log_path.read_text(errors="replace")
            check(printed == "", f"{ending}: the program printed {printed!r}")
        finally:
            program.stop()


def check_small_screens(binary, home, config, work):
    """On screens too small for the designed place at the scale given, the main window and the
    About window, centred on it, lie wholly on the screen, in the device's pixels."""
    for screen, scale in [("1024x768", 2), ("800x600", 2), ("800x600", 1.5)]:
        width, height = (int(n) for n in screen.split("x"))
        x = XServer(work, screen)
        program = None
        try:
            program = Program(x, binary, home, config, work, scale=scale)

            def on_screen(window, name):
                left, top, w, h = program.geometry(window)
                check(left >= 0 and top >= 0 and left + w <= width and top + h <= height,
                      f"{screen} at scale {scale}: {name} at {left},{top} {w}x{h}, off the screen")

            def scaled(rect):
                return tuple(round(n * scale) for n in rect)

            main = program.window_named("Zorvane")
            on_screen(main, "main window")
            program.click(main, scaled(BTN_ABOUT))
            about = program.window_named("О программе")
            on_screen(about, "About window")
            check_owned(program, about, "About window", main)
            program.click(about, scaled(ABOUT_CLOSE))
            wait_for("the About window to close", lambda: about not in program.windows())
            program.click(main, scaled(MAIN_CLOSE))
            wait_for("the program to end", lambda: program.process.poll() is not None)
            check(program.process.returncode == 0,
                  f"{screen} at scale {scale}: the program ended with {program.process.returncode}")
        finally:
            if program is not None:
                program.stop()
            x.stop()


class WindowManager:
    """openbox, Debian's, on an X server: it frames the windows and places them as a desktop
    does. Its own files go to a folder of its own."""

    def __init__(self, x: XServer, folder: Path):
        folder.mkdir(exist_ok=True)
        env = dict(os.environ, **x.env, HOME=str(folder), XDG_CONFIG_HOME=str(folder / "config"),
                   XDG_CACHE_HOME=str(folder / "cache"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.log = open(folder / "openbox.log", "wb")
        self.process = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, preexec_fn=die_with_us)
        wait_for("openbox to manage the screen", lambda: "window id" in x.run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))

    def stop(self):
        end(self.process, self.log)


def framed(program, window):
    """The window with the frame the window manager drew around it, in the screen's pixels; None
    while it has none."""
    extents = program.x.run("xprop", "-id", window, "_NET_FRAME_EXTENTS")
    numbers = [int(n) for n in re.findall(r"\d+", extents.partition("=")[2])]
    if len(numbers) != 4:
        return None
    left, right, top, bottom = numbers
    x, y, w, h = program.geometry(window)
    return (x - left, y - top, w + left + right, h + top + bottom)


def wholly_on(frame, width, height):
    x, y, w, h = frame
    return x >= 0 and y >= 0 and x + w <= width and y + h <= height


def framed_on_screen(program, window, name, width, height):
    """The window's frame, once the window manager has drawn it and the window has gone wholly on
    the screen; a failure naming where it stands otherwise."""
    try:
        return wait_for(f"{name} framed and wholly on the screen", lambda: (
            (frame := framed(program, window)) is not None and wholly_on(frame, width, height)
            and frame), timeout=5.0)
    except Failure:
        raise Failure(f"{name}: frame {framed(program, window)} not wholly on the screen "
                      f"{width}x{height}") from None


def title_ink_width(shot_of_screen, frame, top):
    """How wide the title's letters are drawn in a frame's title bar: the widest run of columns
    that differ from the bar, the icon and the buttons being narrower runs beside it."""
    x, y, w, _ = frame
    rows = range(y + top // 4, y + top - top // 4)
    # The bar's colour in each row: what most of the row has.
    bar = {j: Counter(shot_of_screen.at(i, j) for i in range(x, x + w)).most_common(1)[0][0]
           for j in rows}
    columns = [any(differs(shot_of_screen.at(i, j), bar[j], 60) for j in rows)
               for i in range(x + 1, x + w - 1)]
    widest = run = gap = 0
    for ink in columns:
        if ink:
            run += gap + 1 if run else 1
            gap = 0
        elif run:
            gap += 1
            if gap > 4:
                run = gap = 0
        widest = max(widest, run)
    return widest


def check_under_a_window_manager(binary, home, config, work, shots: Path):
    """Under a window manager, on screens too small for the designed places at scales 1.5 and 2:
    the main window, the file dialog and About lie wholly on the screen, their frames included,
    however the window manager framed them after they were placed, and About shows again where it
    was. At scale 1 an error box is as wide as its title: the window manager draws it whole, as
    on the main window."""
    broken = work / "broken.rtf"
    broken.write_bytes(b"{\\rtf1\\ansi \\bin99 x}")
    for screen, scale in [("1024x768", 1), ("1024x768", 1.5), ("1024x768", 2), ("800x600", 1.5),
                          ("800x600", 2), ("1366x768", 2)]:
        width, height = (int(n) for n in screen.split("x"))
        x = XServer(work, screen)
        wm = program = None
        where = f"{screen} at scale {scale} under openbox"
        try:
            wm = WindowManager(x, work / "openbox")
            program = Program(x, binary, home, config, work, scale=scale)

            def scaled(rect):
                return tuple(round(n * scale) for n in rect)

            main = program.window_named("Zorvane")
            framed_on_screen(program, main, f"{where}: main window", width, height)
            program.click(main, scaled(BTN_VIEW))
            dialog = wait_for("the open-file dialog",
                              lambda: next((w for w in program.windows() if w != main), None))
            framed_on_screen(program, dialog, f"{where}: file dialog", width, height)
            time.sleep(0.5)  # a folder read late widens the dialog: it stays on the screen
            framed_on_screen(program, dialog, f"{where}: file dialog, its folder read", width,
                             height)
            program.x.run("xdotool", "windowfocus", "--sync", dialog)
            program.key("Escape")
            wait_for("the dialog to close", lambda: dialog not in program.windows())
            places = []
            for showing in ("first", "second", "third"):
                program.click(main, scaled(BTN_ABOUT))
                about = program.window_named("О программе")
                places.append(framed_on_screen(program, about,
                                               f"{where}: About, {showing} showing", width,
                                               height))
                program.click(about, scaled(ABOUT_CLOSE))
                wait_for("the About window to close", lambda: about not in program.windows())
            # Scaled, Qt's pixels tell a place to a device pixel, no closer (a frame one device
            # pixel wide is half of one of Qt's at scale 2): each showing stands within a pixel
            # of where the first was left, and never creeps further.
            slack = 0 if scale == 1 else 1
            check(all(abs(a - b) <= slack for place in places[1:]
                      for a, b in zip(places[0], place)),
                  f"{where}: About shown again at {places[1:]}, left at {places[0]}")
            if scale == 1:
                check_error_box_title(program, main, broken, width, height, shots)
            program.click(main, scaled(MAIN_CLOSE))
            wait_for("the program to end", lambda: program.process.poll() is not None)
            check(program.process.returncode == 0,
                  f"{where}: the program ended with {program.process.returncode}")
        finally:
            if program is not None:
                program.stop()
            if wm is not None:
                wm.stop()
            x.stop()


def check_error_box_title(program, main, broken: Path, width, height, shots: Path):
    """An error box's title is drawn whole: as wide as on the main window, which has the same,
    measured while nothing covers it."""
    main_frame = framed(program, main)
    whole = title_ink_width(Shot(program.x, "root"), main_frame,
                            program.geometry(main)[1] - main_frame[1])
    open_letter(program, main, broken)
    program.click(main, BTN_ASCII)
    box = wait_for("the error box", lambda: next(
        (w for w in program.windows() if w != main and program.name(w) == "Zorvane"), None))
    box_frame = framed_on_screen(program, box, "error box", width, height)
    screen_shot = Shot(program.x, "root")
    screen_shot.save(shots / "error-box.png")
    drawn = title_ink_width(screen_shot, box_frame, program.geometry(box)[1] - box_frame[1])
    check(whole > 20 and drawn >= whole - 2,
          f"the error box's title is drawn {drawn} px wide, the main window's {whole} px: cut")
    program.key("Return")
    wait_for("the error box to close", lambda: box not in program.windows())
    viewer = wait_for("the viewer", lambda: next(
        (w for w in program.windows() if program.name(w).startswith("Файл :")), None))
    program.click(viewer, VIEWER_EXIT)
    wait_for("the viewer to close", lambda: viewer not in program.windows())


def run(binary: str, shots: Path, work: Path):
    letter = work / "docs" / "pismo.txt"
    letter.parent.mkdir()
    letter.write_bytes(DOS_BYTES)
    backup = letter.with_suffix(".bak")
    home = work / "home"
    config = work / "config"
    home.mkdir()
    config.mkdir()
    (home / ".profile").write_text("# the user's own\n")
    (config / "other.conf").write_text("[kept]\n")
    before = every_file(home, config)

    (shots / "failure.png").unlink(missing_ok=True)
    x = XServer(work)
    program = None
    try:
        program = Program(x, binary, home, config, work)
        main = program.window_named("Zorvane")
        check_window(program, main, "main window", MAIN_SIZE, MAIN_PLACE)
        check_the_session(program, main)
        heard = Heard() if session.session_bus() else None
        if heard is not None:
            check_heard(heard, "frame", "Zorvane", [("progress bar", "Ход преобразования", None)])
        shot = program.settled(main, main_window_checks)
        check(not caption_blue(shot, BUTTON1) and not caption_blue(shot, BUTTON2),
              "a conversion button is blue before any file is chosen")
        dos_win_width = caption_box(shot, BUTTON1)[2] - caption_box(shot, BUTTON1)[0]

        # Before any file is chosen the file check answers in red on the file button, drawn
        # before its pause begins, and then gives the button its plain caption back. The second
        # click of a double-click comes during the pause and is dropped: the notice shows once.
        program.double_click(main, BUTTON1)
        program.shot_when("the red notice on BtnView", main,
                          lambda s: caption_in(s, BTN_VIEW, is_red), timeout=5)
        red_seen = time.monotonic()
        shot = program.shot_when("the notice to go", main,
                                 lambda s: not caption_in(s, BTN_VIEW, is_red), timeout=5)
        red_for = time.monotonic() - red_seen
        check(red_for < 1.2, f"the notice stood for {red_for:.2f} s: a second click was kept")
        check_caption_fits(shot, "BtnView after the notice", BTN_VIEW)

        open_letter(program, main, letter)
        shot = program.shot_when("\"Dos-Win\" to turn blue", main,
                                 lambda s: caption_blue(s, BUTTON1))
        check(not caption_blue(shot, BUTTON2), "\"Win-Dos\" blue beside \"Dos-Win\"")
        check_caption_fits(shot, "BtnView with the short name", BTN_VIEW)
        shot.save(shots / "main-dos.png")

        # A double-click converts once: its second click comes while "Ok !" holds the window.
        program.double_click(main, BUTTON1)

        def ok_shown(s, rect=BUTTON1):
            box = caption_box(s, rect)
            return box is not None and box[2] - box[0] < 0.75 * dos_win_width

        program.shot_when("\"Ok !\" on Button1", main, ok_shown, timeout=5)
        done = program.shot_when("\"Ok !\" to go and \"Win-Dos\" to turn blue", main,
                                 lambda s: not ok_shown(s) and caption_blue(s, BUTTON2))
        check(not caption_blue(done, BUTTON1), "\"Dos-Win\" still blue after the conversion")
        # A kept click would have started a second conversion by now.
        time.sleep(1.5)
        check(letter.read_bytes() == WIN_BYTES, "the letter is not Windows-coded after Dos-Win "
              "once; a double-click converted twice")
        check(backup.read_bytes() == DOS_BYTES, "the backup does not hold the DOS bytes")

        # Return and keypad Enter press the focused button: the one of the detected code page.
        for key, bytes_after, blue_after, pressed in [("Return", DOS_BYTES, BUTTON1, BUTTON2),
                                                      ("KP_Enter", WIN_BYTES, BUTTON2, BUTTON1)]:
            program.key(key)
            program.shot_when(f"{key}: \"Ok !\"", main, lambda s: ok_shown(s, pressed),
                              timeout=5)
            program.shot_when(f"{key}: the other button to turn blue", main,
                              lambda s: not ok_shown(s, pressed) and caption_blue(s, blue_after))
            check(letter.read_bytes() == bytes_after, f"{key} did not convert the letter back")
            # The button turns blue inside the handler, whose end drops what came meanwhile:
            # the next key waits for the handler to be over.
            time.sleep(1.0)

        program.click(main, BTN_ASCII)
        viewer_name = "Файл :  ... pismo.txt"
        viewer = program.window_named(viewer_name)
        main_geometry = program.geometry(main)
        check_window(program, viewer, "viewer", VIEWER_SIZE, centred_on(main_geometry,
                                                                          VIEWER_SIZE))
        check_owned(program, viewer, "viewer", main)
        summary = f"* {len(WIN_BYTES)} байт. Распознанная кодировка Win. *"
        shot = program.settled(viewer, lambda s: viewer_checks(s, summary))
        shot.save(shots / "viewer.png")
        if heard is not None:
            check_heard(heard, "frame", viewer_name,
                        [("text", "Содержимое файла", LETTER.splitlines()[0])])
        program.click(viewer, VIEWER_EXIT)
        wait_for("the viewer to close", lambda: viewer not in program.windows())

        program.click(main, BTN_ABOUT)
        about = program.window_named("О программе")
        check_window(program, about, "About window", ABOUT_SIZE,
                     centred_on(main_geometry, ABOUT_SIZE))
        check_owned(program, about, "About window", main)
        first = program.settled(about, about_checks)
        if heard is not None:
            check_heard(heard, "dialog", "О программе")
        # The picture waits for a moment when every line shows whole (at most 16 ticks).
        picture = program.shot_when("the lines to stand clear of the strips", about,
                                    whole_lines, timeout=3.0)
        about_checks(picture)
        picture.save(shots / "about.png")
        later = program.shot_when("the lines to scroll", about,
                                  lambda s: scrolling_area(s) != scrolling_area(first), 2.0)
        for s in (first, later):
            check(strips_hide(s), "a scrolling line shows over a strip")
        x6, y6, _, h6 = LABEL6
        program.hover(about, x6 + 20, y6 + h6 // 2)
        program.shot_when("the address to turn blue under the mouse", about,
                          lambda s: ink_box(s, LABEL6, is_blue) is not None, timeout=5)
        program.move_away()
        program.shot_when("the address to take the desktop's colour again", about,
                          lambda s: ink_box(s, LABEL6, is_blue) is None, timeout=5)
        program.click(about, ABOUT_CLOSE)
        wait_for("the About window to close", lambda: about not in program.windows())

        shot = Shot(x, main)
        check(caption_blue(shot, BUTTON2), "\"Win-Dos\" no longer blue after the windows")
        shot.save(shots / "main.png")

        # A letter whose name is DOS bytes, as an old archive leaves it: typed as the dialog
        # shows it, converted under its own bytes with its backup beside it, and viewed.
        folder = os.fsencode(letter.parent)
        old_letter = Path(os.fsdecode(folder + b"/" + OLD_NAME + b".txt"))
        old_backup = Path(os.fsdecode(folder + b"/" + OLD_NAME + b".bak"))
        old_letter.write_bytes(DOS_BYTES)
        open_letter(program, main, letter.parent / (OLD_NAME.decode("cp866") + ".txt"),
                    paste=True)
        program.shot_when("\"Dos-Win\" to turn blue for the DOS-named letter", main,
                          lambda s: caption_blue(s, BUTTON1))
        # One click: the first after the dialog reaches the button.
        program.click(main, BUTTON1)
        program.shot_when("\"Win-Dos\" to turn blue after its conversion", main,
                          lambda s: caption_blue(s, BUTTON2) and not caption_blue(s, BUTTON1))
        check(old_letter.read_bytes() == WIN_BYTES, "the DOS-named letter is not converted")
        check(old_backup.read_bytes() == DOS_BYTES, "the DOS-named letter's backup is wrong")
        viewer_name = "Файл :  ... " + OLD_NAME.decode("cp866") + ".txt"
        viewer = program.click_until(main, BTN_ASCII, f"a window named {viewer_name!r}", lambda: next(
            (w for w in program.windows() if program.name(w) == viewer_name), None))
        program.settled(viewer, lambda s: viewer_checks(s, summary))
        program.click(viewer, VIEWER_EXIT)
        wait_for("the viewer to close", lambda: viewer not in program.windows())

        program.click(main, MAIN_CLOSE)
        code = wait_for("the program to end", lambda: program.process.poll() is not None
                        and (program.process.returncode,))[0]
        check(code == 0, f"the program ended with {code}")
        # The dialog's folders and widths, or anything else, are not kept in the user's files.
        check_untouched(before, every_file(home, config))
        check_nothing_outlives(x, "closed")
        runtime_left = list((work / "runtime").iterdir())
        check(not runtime_left, f"the program left {runtime_left} in its run-time folder")

        check_start_without_runtime_folder(x, binary, home, config, work)
        check_small_screens(binary, home, config, work)
        check_under_a_window_manager(binary, home, config, work, shots)
        check_untouched(before, every_file(home, config))
    except BaseException:
        try:
            x.run("import", "-silent", "-window", "root", shots / "failure.png")
        except Exception:
            pass  # the failure itself is what matters
        if program is not None:
            program.stop()
            print(program.log_path.read_text(errors="replace"), file=sys.stderr)
        raise
    finally:
        if program is not None:
            program.stop()
        x.stop()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    binary, shots = os.path.abspath(sys.argv[1]), Path(sys.argv[2])
    shots.mkdir(parents=True, exist_ok=True)
    # A stop from ctest's timeout ends the run through the clean-up below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    session.adopt_orphans()
    if session.session_bus():
        session.ask_for_accessibility()
    work = Path(tempfile.mkdtemp(prefix="zorvane-e2e-"))
    started = time.monotonic()
    try:
        run(binary, shots, work)
    except Failure as failure:
        sys.exit(f"FAIL: {failure}")
    finally:
        session.end_leftovers(set())  # what a failed check left, orphans included
        shutil.rmtree(work, ignore_errors=True)
    print(f"main job passed in {time.monotonic() - started:.1f} s; pictures in {shots}")


if __name__ == "__main__":
    main()
