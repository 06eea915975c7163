#!/usr/bin/env python3
"""The Windows program under Wine, in a private Xvfb and a throw-away Wine prefix, driven by
real input through xdotool, as a user of a Russian Windows meets it.

    win_job.py FOLDER SETUP SCREENSHOT_FOLDER

FOLDER is the laid-out program (zorvane.exe beside its DLLs), SETUP its installer. The main job
runs the program from FOLDER: a DOS letter chosen in the Windows file dialog by typing its name,
"Dos-Win" blue, the conversion and its backup byte for byte, the viewer showing the converted
text, the About window, "Выход"; the user's registry and folders gain nothing by it. Then the
installer runs silently, the installed program starts and is closed, and the uninstaller leaves
the Windows drive and registry as they were.
The Wine prefix takes the locale of the environment: run it under a Russian one (ANSI code page
1251), as tools/win-test.sh does.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import main_job
from main_job import (BTN_ABOUT, BTN_ASCII, BTN_VIEW, BUTTON1, BUTTON2, DOS_BYTES, MAIN_CLOSE,
                      MAIN_SIZE, WIN_BYTES, ABOUT_CLOSE, ABOUT_SIZE, VIEWER_EXIT, VIEWER_SIZE,
                      Failure, Shot, XServer, caption_blue, caption_box, check, die_with_us,
                      wait_for)

WINE_TIMEOUT = 60.0  # a fresh prefix's first start of a program takes a while


class Wine:
    """A Wine prefix of this run only; its processes end with it."""

    def __init__(self, folder: Path, x: XServer):
        self.prefix = folder / "prefix"
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "XDG_", "DBUS_", "WAYLAND_"))}
        # No menu entries of the host for the Start menu's shortcuts: Wine's menu builder would
        # write them into HOME and keep a record of its own in the registry.
        self.env.update(x.env, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d", HOME=str(folder))
        self.run("wineboot", "-i")

    def run(self, *args, timeout=WINE_TIMEOUT):
        return subprocess.run([str(a) for a in args], env=self.env, capture_output=True,
                              timeout=timeout, check=True).stdout.decode("utf-8", "replace")

    def start(self, *args, log):
        return subprocess.Popen(["wine", *map(str, args)], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, preexec_fn=die_with_us)

    def unix_path(self, windows_path: str) -> Path:
        return Path(self.run("winepath", "-u", windows_path).strip())

    def windows_path(self, path: Path) -> str:
        return self.run("winepath", "-w", path).strip()

    def wait_idle(self):
        # Every process of the prefix has ended (an uninstaller goes on in a copy of itself).
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=WINE_TIMEOUT, check=True)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=30)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=30)


class WinProgram(main_job.Program):
    """The program under Wine: its windows are told by their names, not by a process."""

    def __init__(self, x: XServer, wine: Wine, exe, home: Path):
        self.x = x
        self.log_path = home / "zorvane.log"
        self.log = open(self.log_path, "wb")
        self.process = wine.start(exe, log=self.log)

    def windows(self):
        check(self.process.poll() is None, f"the program ended with {self.process.returncode}")
        try:
            # Every visible window, named or not (Wine's file dialog has no caption here).
            out = self.x.run("xdotool", "search", "--onlyvisible", "--name", "")
        except subprocess.CalledProcessError:
            return []
        return [int(w) for w in out.split()]

    def client(self, window, size):
        """Where the client area of a window of that size lies on the screen: Wine may draw
        a frame and a caption around it, the same width left, right and below."""
        left, top, width, height = self.geometry(window)
        border = (width - size[0]) // 2
        return left + border, top + height - size[1] - border

    def click_in(self, window, size, rect):
        left, top = self.client(window, size)
        x, y, w, h = rect
        self.x.run("xdotool", "mousemove", "--sync", left + x + w // 2, top + y + h // 2,
                   "click", "1")
        self.move_away()

    def shot(self, window, size):
        """The client area alone, so that the pixel checks of the Linux run apply."""
        full = Shot(self.x, window)
        left, top, _, _ = self.geometry(window)
        cx, cy = self.client(window, size)
        return Cropped(full, cx - left, cy - top, size)

    def shot_when(self, what, window, size, ready, timeout=main_job.TIMEOUT):
        def probe():
            s = self.shot(window, size)
            return s if ready(s) else None

        return wait_for(what, probe, timeout)

    def window_named(self, wanted, timeout=WINE_TIMEOUT):
        try:
            return wait_for(f"a window named {wanted!r}", lambda: next(
                (w for w in self.windows() if self.name(w) == wanted), None), timeout)
        except Failure as failure:
            shown = [self.name(w) for w in self.windows()]
            raise Failure(f"{failure}; shown: {shown}") from None

    def ended(self):
        code = wait_for("the program to end", lambda: self.process.poll() is not None
                        and (self.process.returncode,))[0]
        check(code == 0, f"the program ended with {code}")

    def failed(self, shots: Path):
        """What was on the screen and in the program's output when a check failed."""
        try:
            self.x.run("import", "-silent", "-window", "root", shots / "win-failure.png")
            shown = [self.name(w) for w in self.windows()]
            print(f"windows shown: {shown}", file=sys.stderr)
        except Exception:
            pass  # the failure itself is what matters
        self.stop()
        print(self.log_path.read_text(errors="replace"), file=sys.stderr)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


class Cropped:
    """A part of a shot, with the same look-ups as a whole one."""

    def __init__(self, shot: Shot, x, y, size):
        self.shot, self.x0, self.y0 = shot, x, y
        self.width, self.height = size
        check(x >= 0 and y >= 0 and x + self.width <= shot.width
              and y + self.height <= shot.height,
              f"client area {size} at {x},{y} outside the window's {shot.width}x{shot.height}")

    def at(self, x, y):
        return self.shot.at(self.x0 + x, self.y0 + y)

    def save(self, path: Path):
        subprocess.run(["convert", "ppm:-", "-crop",
                        f"{self.width}x{self.height}+{self.x0}+{self.y0}", "+repage", str(path)],
                       input=self.shot.ppm, check=True)


def dark_text_rows(shot, rect):
    """How many rows inside rect carry dark ink: text that is shown, whatever its face."""
    x, y, w, h = rect
    return sum(any(main_job.luminance(shot.at(i, j)) < 100 for i in range(x, x + w))
               for j in range(y, y + h))


def main_job_under_wine(x, wine, folder: Path, shots: Path, work: Path):
    letter = work / "docs" / "pismo.txt"
    letter.parent.mkdir()
    letter.write_bytes(DOS_BYTES)
    backup = letter.with_suffix(".bak")
    program = WinProgram(x, wine, folder / "zorvane.exe", work)
    try:
        main = program.window_named("Zorvane")
        shot = program.shot_when("the main window drawn", main, MAIN_SIZE,
                                 lambda s: caption_box(s, BUTTON1) is not None)
        check(not caption_blue(shot, BUTTON1) and not caption_blue(shot, BUTTON2),
              "a conversion button is blue before any file is chosen")

        # The Windows file dialog: the name typed where it offers one, then Enter. Wine keeps
        # windows of its own on the screen too: the dialog is the large one that appears.
        before = set(program.windows())
        program.click_in(main, MAIN_SIZE, BTN_VIEW)

        def new_dialog():
            shown = [(program.geometry(w), w) for w in program.windows() if w not in before]
            shown = [(g[2] * g[3], w) for g, w in shown if g[2] > 300 and g[3] > 200]
            return max(shown)[1] if shown else None

        dialog = wait_for("the open-file dialog", new_dialog, WINE_TIMEOUT)
        time.sleep(1.0)  # the dialog fills its list before it takes keys
        # A click into the name box ("Имя файла"), which lies left of the type box at the bottom.
        left, top, width, height = program.geometry(dialog)
        program.x.run("xdotool", "mousemove", "--sync", left + width - 200, top + height - 41,
                      "click", "1")
        program.x.run("xdotool", "type", "--delay", "20", wine.windows_path(letter))
        program.x.run("xdotool", "key", "Return")
        wait_for("the dialog to close", lambda: dialog not in program.windows())

        shot = program.shot_when("\"Dos-Win\" to turn blue", main, MAIN_SIZE,
                                 lambda s: caption_blue(s, BUTTON1))
        check(not caption_blue(shot, BUTTON2), "\"Win-Dos\" blue beside \"Dos-Win\"")
        shot.save(shots / "win-main-dos.png")

        program.click_in(main, MAIN_SIZE, BUTTON1)
        program.shot_when("\"Win-Dos\" to turn blue after the conversion", main, MAIN_SIZE,
                          lambda s: caption_blue(s, BUTTON2) and not caption_blue(s, BUTTON1))
        check(letter.read_bytes() == WIN_BYTES, "the letter is not Windows-coded after Dos-Win")
        check(backup.read_bytes() == DOS_BYTES, "the backup does not hold the DOS bytes")

        program.click_in(main, MAIN_SIZE, BTN_ASCII)
        viewer = program.window_named("Файл :  ... pismo.txt")
        # The converted letter's four lines, shown in the text box (not as boxes of missing
        # letters, which are drawn as outlines and leave rows without ink between the lines).
        box = main_job.RICH_EDIT1
        shot = program.shot_when("the letter in the viewer", viewer, VIEWER_SIZE,
                                 lambda s: dark_text_rows(s, box) >= 4 * 7)
        shot.save(shots / "win-viewer.png")
        # What the box holds, as Windows hands it to the clipboard and Wine on to X: the letter
        # in its own letters, not in those of another code page.
        left, top = program.client(viewer, VIEWER_SIZE)
        program.x.run("xdotool", "mousemove", "--sync", left + box[0] + 4, top + box[1] + 4,
                      "mousedown", "1", "mousemove", "--sync", left + box[0] + box[2] - 20,
                      top + box[1] + box[3] - 20, "mouseup", "1")
        program.x.run("xdotool", "key", "--clearmodifiers", "ctrl+c")
        shown = wait_for("the viewer's text on the clipboard", lambda: program.x.run(
            "xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"))
        shown = shown.replace("\r\n", "\n").rstrip("\n")
        check(shown == main_job.LETTER.replace("\r\n", "\n").rstrip("\n"),
              f"the viewer shows {shown!r}")
        program.click_in(viewer, VIEWER_SIZE, VIEWER_EXIT)
        wait_for("the viewer to close", lambda: viewer not in program.windows())

        program.click_in(main, MAIN_SIZE, BTN_ABOUT)
        about = program.window_named("О программе")
        shot = program.shot_when("the About window drawn", about, ABOUT_SIZE,
                                 lambda s: caption_box(s, ABOUT_CLOSE) is not None)
        shot.save(shots / "win-about.png")
        program.click_in(about, ABOUT_SIZE, ABOUT_CLOSE)
        wait_for("the About window to close", lambda: about not in program.windows())

        program.shot(main, MAIN_SIZE).save(shots / "win-main.png")
        program.click_in(main, MAIN_SIZE, MAIN_CLOSE)
        program.ended()
    except BaseException:
        program.failed(shots)
        raise
    program.stop()


def drive_files(wine: Wine):
    root = wine.prefix / "drive_c"
    # Wine's own bookkeeping changes as programs run; what an installer leaves is elsewhere.
    skip = ("windows/temp/", "users/")
    return {str(p.relative_to(root)) for p in root.rglob("*")
            if not str(p.relative_to(root)).lower().startswith(skip)}


def registry_mentions(wine: Wine, word):
    """The registry's keys and values that name the word, in its letter case (a user's folders
    may hold it in lower case), a key without its time stamp."""
    wine.wait_idle()  # the registry is written out when the prefix goes idle
    return {line.split("]")[0] if line.startswith("[") else line
            for f in ("system.reg", "user.reg")
            for line in (wine.prefix / f).read_text(errors="replace").splitlines()
            if word in line}


def user_traces(wine: Wine):
    """What a program may keep of a user's: the keys of the user's registry and the files of
    the user's folders on the Windows drive."""
    wine.wait_idle()
    keys = {line.split("]")[0] for line in
            (wine.prefix / "user.reg").read_text(errors="replace").splitlines()
            if line.startswith("[")}
    users = wine.prefix / "drive_c" / "users"
    return keys | {str(p.relative_to(users)) for p in users.rglob("*")}


def check_no_traces(wine: Wine, before):
    """The program wrote no key of its own (nor Qt's settings key) and no file into the user's
    registry or folders."""
    new = sorted(user_traces(wine) - before)
    check(not new, f"the program left in the user's registry or folders: {new}")


def installer_round(x, wine, setup: Path, work: Path, shots: Path):
    before = drive_files(wine)
    # The program's own run left Windows' records of its file dialog behind.
    named_before = registry_mentions(wine, "Zorvane")
    wine.run("wine", setup, "/S", timeout=120)
    wine.wait_idle()
    installed = wine.unix_path("C:\\Program Files\\Zorvane")
    check((installed / "zorvane.exe").is_file(), f"no zorvane.exe in {installed}")
    check((installed / "uninstall.exe").is_file(), "no uninstaller")
    menu = wine.unix_path("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs")
    check((menu / "Zorvane.lnk").is_file(), f"no shortcut in {menu}")
    key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zorvane"
    listed = wine.run("wine", "reg", "query", key)
    check("DisplayVersion" in listed and version_of(setup) in listed, f"uninstall record: {listed}")

    program = WinProgram(x, wine, installed / "zorvane.exe", work)
    try:
        main = program.window_named("Zorvane")
        program.shot_when("the installed program's window drawn", main, MAIN_SIZE,
                          lambda s: caption_box(s, MAIN_CLOSE) is not None)
        program.click_in(main, MAIN_SIZE, MAIN_CLOSE)
        program.ended()
    except BaseException:
        program.failed(shots)
        raise
    program.stop()

    wine.run("wine", installed / "uninstall.exe", "/S", timeout=120)
    wine.wait_idle()
    left = sorted(drive_files(wine) - before)
    check(not left, f"left after uninstalling: {left}")
    mentions = sorted(registry_mentions(wine, "Zorvane") - named_before)
    check(not mentions, f"the registry still names Zorvane: {mentions}")


def pe_subsystem(exe: Path):
    data = exe.read_bytes()
    header = int.from_bytes(data[0x3C:0x40], "little")
    check(data[header:header + 4] == b"PE\0\0", f"{exe.name} is not a Windows program")
    return int.from_bytes(data[header + 24 + 68:header + 24 + 70], "little")


def version_of(setup: Path):
    """The version the build gave the installer's name (zorvane-VERSION-setup.exe)."""
    found = re.fullmatch(r"zorvane-(.+)-setup\.exe", setup.name)
    check(found is not None, f"{setup.name} does not name a version")
    return found.group(1)


def check_files(folder: Path, setup: Path):
    """What Explorer shows of the program and its installer: a windowed program (no console
    comes up with it) and their Russian version records."""
    exe = folder / "zorvane.exe"
    check(pe_subsystem(exe) == 2, "zorvane.exe is not a GUI-subsystem program")
    for path, texts in ((exe, ["VS_VERSION_INFO", "041904E3", "Разработчики Zorvane"]),
                        (setup, ["VS_VERSION_INFO", "Установка Zorvane", version_of(setup)])):
        data = path.read_bytes()
        missing = [t for t in texts if t.encode("utf-16-le") not in data]
        check(not missing, f"{path.name}: no {missing} in its version record")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    folder, setup, shots = (Path(os.path.abspath(a)) for a in sys.argv[1:])
    shots.mkdir(parents=True, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    work = Path(tempfile.mkdtemp(prefix="zorvane-win-"))
    started = time.monotonic()
    x = wine = None
    try:
        check_files(folder, setup)
        x = XServer(work)
        wine = Wine(work, x)
        codepage = wine.run("wine", "reg", "query",
                            "HKLM\\System\\CurrentControlSet\\Control\\Nls\\CodePage", "/v", "ACP")
        check("1251" in codepage, f"Wine's ANSI code page is not 1251: {codepage}")
        before = user_traces(wine)
        main_job_under_wine(x, wine, folder, shots, work)
        check_no_traces(wine, before)
        installer_round(x, wine, setup, work, shots)
    except Failure as failure:
        sys.exit(f"FAIL: {failure}")
    finally:
        if wine is not None:
            wine.stop()
        if x is not None:
            x.stop()
        shutil.rmtree(work, ignore_errors=True)
    print(f"Windows job passed in {time.monotonic() - started:.1f} s; pictures in {shots}")


if __name__ == "__main__":
    main()
