#!/usr/bin/env python3
"""The Windows program under Wine, in a private Xvfb and a throw-away Wine prefix, driven by
real input through xdotool, as a user of a Russian Windows meets it.

    win_job.py FOLDER SETUP PROBE SCREENSHOT_FOLDER

FOLDER is the laid-out program (zorvane.exe beside its DLLs), SETUP its installer, PROBE a small
Windows program that reports what Windows makes of the program's windows and files. First the
program's manifest. The main job runs the program from FOLDER: each window's fixed frame, place
and client size, a DOS letter chosen in the Windows file dialog by typing its name, "Dos-Win"
blue, the conversion and its backup byte for byte, the viewer showing the converted text, the
About window with its address in the desktop's colour, "Выход"; the user's registry and folders
gain nothing by it. Then the installer runs silently, for the current user and then for all
users: the installed program starts, neither the installer nor the uninstaller touches it while
it runs, and once it is closed the uninstaller leaves the Windows drive and registry as they
were. Last, installed where /D= says (a folder with Russian letters) and uninstalled through
the uninstaller's own pages, also leaving nothing. The main job also converts a letter through
a symbolic link.
The Wine prefix takes the locale of the environment: run it under a Russian one (ANSI code page
1251), as tools/win-test.sh does.
"""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
from pathlib import Path

import main_job
from main_job import (BTN_ABOUT, BTN_ASCII, BTN_VIEW, BUTTON1, BUTTON2, DOS_BYTES, MAIN_CLOSE,
                      MAIN_PLACE, MAIN_SIZE, WIN_BYTES, ABOUT_CLOSE, ABOUT_SIZE, CL_BACKGROUND,
                      LABEL6, REACH, VIEWER_EXIT, VIEWER_SIZE, Failure, Shot, XServer,
                      caption_blue, caption_box, centred_on, check, die_with_us, differs,
                      ink_box, wait_for)

WINE_TIMEOUT = 60.0  # a fresh prefix's first start of a program takes a while
WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX = 0x00040000, 0x00020000, 0x00010000
REFUSED = 2  # the installer's and uninstaller's exit code when they leave things as they were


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
        # Debian's Wine says it is Windows 7 unless told otherwise; the program runs on 10 and 11.
        self.pretend("win10")

    def pretend(self, version):
        """Which Windows the prefix's programs are told they run on, from their next start."""
        self.run("wine", "reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/d", version,
                 "/f")

    def run(self, *args, timeout=WINE_TIMEOUT):
        return subprocess.run([str(a) for a in args], env=self.env, capture_output=True,
                              timeout=timeout, check=True).stdout.decode("utf-8", "replace")

    def exit_code(self, *args, timeout=120):
        return subprocess.run(["wine", *map(str, args)], env=self.env, capture_output=True,
                              timeout=timeout).returncode

    def folder(self, variable):
        """Where a folder of the environment (LOCALAPPDATA, APPDATA, ...) lies."""
        return self.run("wine", "cmd", "/c", f"echo %{variable}%").strip()

    def start(self, *args, log):
        return subprocess.Popen(["wine", *map(str, args)], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, preexec_fn=die_with_us)

    def unix_path(self, windows_path: str) -> Path:
        """Where a path of drive C lies, without a start of Wine (whose server, with no program
        running, takes seconds to come up)."""
        check(windows_path[:3].upper() == "C:\\", f"{windows_path} is not on drive C")
        return self.prefix.joinpath("drive_c", *windows_path[3:].split("\\"))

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


@contextlib.contextmanager
def running(x, wine, exe, home: Path, shots: Path):
    """The program started; on a failed check what it showed and said, in any case its end."""
    program = WinProgram(x, wine, exe, home)
    try:
        yield program
    except BaseException:
        program.failed(shots)
        raise
    program.stop()


class Probe:
    """What Windows itself says of the program's windows and files."""

    def __init__(self, wine: Wine, exe: Path):
        self.wine, self.exe = wine, exe

    def described(self, title):
        line = self.wine.run("wine", self.exe, "window", title)
        found = re.fullmatch(r"style=(0x[0-9a-f]+) exstyle=(0x[0-9a-f]+) window=([-\d,]+) "
                             r"client=([-\d,]+) owner=(.*?)\s*", line)
        check(found is not None, f"the probe says {line!r} of the window {title!r}")
        return found

    def window(self, title):
        """The window's style, and its outer and client rectangles on the screen."""
        found = self.described(title)
        return (int(found.group(1), 16), tuple(map(int, found.group(3).split(","))),
                tuple(map(int, found.group(4).split(","))))

    def owner(self, title):
        """The window's extended style and its owner's title ("" for none)."""
        found = self.described(title)
        return int(found.group(2), 16), found.group(5)

    def texts(self, title):
        """The texts of the window's controls (a message box's message among them)."""
        return self.wine.run("wine", self.exe, "texts", title).splitlines()

    def run(self, command):
        """Runs a command line as a deployment tool does (CreateProcess, then its exit code)."""
        return self.wine.exit_code(self.exe, "run", command)

    def start(self, command):
        return self.wine.start(self.exe, "run", command, log=subprocess.DEVNULL)

    def manifest(self, path: Path):
        return ET.fromstring(self.wine.run("wine", self.exe, "manifest",
                                           self.wine.windows_path(path)))

    def desktop_colour(self):
        return tuple(map(int, self.wine.run("wine", self.exe, "syscolor").split(",")))


def check_frame(probe: Probe, title, size, place=None, centred_in=None):
    """A fixed frame (no sizing border, no maximise button) around a client area of the
    window's size, the frame at the place given or centred in the frame given; returns the
    frame's rectangle."""
    style, outer, client = probe.window(title)
    check(not style & WS_THICKFRAME and not style & WS_MAXIMIZEBOX and style & WS_MINIMIZEBOX,
          f"{title!r}: style {style:#010x}, expected a fixed frame with minimise only")
    check(client[2:] == size, f"{title!r}: client area {client[2:]}, expected {size}")
    # The frame is as wide left, right and below; the caption adds to it above.
    border = (outer[2] - size[0]) // 2
    check(client[0] - outer[0] == border and outer[1] + outer[3] - client[1] - size[1] == border,
          f"{title!r}: client area {client} not inside its frame {outer} by one border")
    if centred_in is not None:
        place = centred_on(centred_in, outer[2:])
    if place is not None:
        check(outer[:2] == place, f"{title!r}: frame at {outer[:2]}, expected {place}")
    return outer


WS_EX_APPWINDOW = 0x00040000


def check_one_taskbar_entry(probe: Probe, title):
    """The window is owned by the main window, and so has no taskbar button of its own: the
    program is one button, and minimising it takes all its windows along."""
    exstyle, owner = probe.owner(title)
    check(owner == "Zorvane", f"{title!r}: owned by {owner!r}, expected the main window")
    check(not exstyle & WS_EX_APPWINDOW, f"{title!r}: exstyle {exstyle:#010x} asks for a "
          "taskbar button of its own")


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


def main_job_under_wine(x, wine, probe: Probe, folder: Path, setup: Path, shots: Path,
                        work: Path):
    letter = work / "docs" / "pismo.txt"
    letter.parent.mkdir()
    letter.write_bytes(DOS_BYTES)
    backup = letter.with_suffix(".bak")
    with running(x, wine, folder / "zorvane.exe", work, shots) as program:
        main = program.window_named("Zorvane")
        shot = program.shot_when("the main window drawn", main, MAIN_SIZE,
                                 lambda s: caption_box(s, BUTTON1) is not None)
        main_frame = check_frame(probe, "Zorvane", MAIN_SIZE, MAIN_PLACE)
        check_manifests(probe, folder, setup)
        check(not caption_blue(shot, BUTTON1) and not caption_blue(shot, BUTTON2),
              "a conversion button is blue before any file is chosen")

        choose_in_dialog(program, main, wine, letter)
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
        check_frame(probe, "Файл :  ... pismo.txt", VIEWER_SIZE, centred_in=main_frame)
        check_one_taskbar_entry(probe, "Файл :  ... pismo.txt")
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
        check_frame(probe, "О программе", ABOUT_SIZE, centred_in=main_frame)
        check_one_taskbar_entry(probe, "О программе")
        # The address in the desktop's colour as Windows has it, not in the stand-in of other
        # systems.
        desktop = probe.desktop_colour()
        check(differs(desktop, CL_BACKGROUND), f"Windows' desktop colour {desktop} is the "
              "stand-in's: the check cannot tell them apart")
        x0, y0, w, h = LABEL6
        near = (x0 - REACH, y0 - REACH, w + 2 * REACH, h + 2 * REACH)
        check(ink_box(shot, near, lambda p: not differs(p, desktop, 6)) is not None,
              f"the address is not drawn in the desktop's colour {desktop}")
        check(ink_box(shot, near, lambda p: not differs(p, CL_BACKGROUND, 6)) is None,
              f"the address is drawn in the stand-in colour {CL_BACKGROUND}")
        program.click_in(about, ABOUT_SIZE, ABOUT_CLOSE)
        wait_for("the About window to close", lambda: about not in program.windows())

        program.shot(main, MAIN_SIZE).save(shots / "win-main.png")
        program.click_in(main, MAIN_SIZE, MAIN_CLOSE)
        program.ended()


def link_job_under_wine(x, wine, folder: Path, shots: Path, work: Path):
    """The program started again, for a letter reached through a link. (Wine's file dialog,
    opened a second time in a run, makes a key of Explorer's settings: this run is not the one
    whose traces are checked.)"""
    with running(x, wine, folder / "zorvane.exe", work, shots) as program:
        main = program.window_named("Zorvane")
        program.shot_when("the main window drawn", main, MAIN_SIZE,
                          lambda s: caption_box(s, BUTTON1) is not None)
        convert_through_link(program, main, wine, work)
        program.click_in(main, MAIN_SIZE, MAIN_CLOSE)
        program.ended()


def choose_in_dialog(program, main, wine, path: Path):
    """The Windows file dialog: the name typed where it offers one, then Enter. Wine keeps
    windows of its own on the screen too: the dialog is the large one that appears."""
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
    # The box holds the name chosen last, if any: the typed name replaces it.
    program.x.run("xdotool", "key", "ctrl+a")
    program.x.run("xdotool", "type", "--delay", "20", wine.windows_path(path))
    program.x.run("xdotool", "key", "Return")
    wait_for("the dialog to close", lambda: dialog not in program.windows())


def convert_through_link(program, main, wine, work: Path):
    """A letter reached through a symbolic link (as Wine shows a link of the Linux side): the
    file it leads to is converted where it is, its backup beside it, and the link stays."""
    real = work / "real"
    real.mkdir()
    target = real / "target.txt"
    target.write_bytes(DOS_BYTES)
    link = work / "docs" / "link.txt"
    link.symlink_to(Path("..") / "real" / "target.txt")
    docs_before = {p.name for p in link.parent.iterdir()}
    choose_in_dialog(program, main, wine, link)
    program.shot_when("\"Dos-Win\" to turn blue for the linked letter", main, MAIN_SIZE,
                      lambda s: caption_blue(s, BUTTON1))
    program.click_in(main, MAIN_SIZE, BUTTON1)
    program.shot_when("\"Win-Dos\" to turn blue after converting through the link", main,
                      MAIN_SIZE, lambda s: caption_blue(s, BUTTON2) and not caption_blue(s, BUTTON1))
    check(link.is_symlink() and os.readlink(link) == os.path.join("..", "real", "target.txt"),
          "the link is no longer the link it was")
    check(target.read_bytes() == WIN_BYTES, "the link's target is not Windows-coded")
    check((real / "target.bak").read_bytes() == DOS_BYTES,
          "the target's backup beside it does not hold the DOS bytes")
    names = {p.name for p in real.iterdir()}
    check(names == {"target.txt", "target.bak"}, f"beside the target: {sorted(names)}")
    names = {p.name for p in link.parent.iterdir()}
    check(names == docs_before, f"beside the link: {sorted(names)}, before: {sorted(docs_before)}")


def drive_files(wine: Wine):
    root = wine.prefix / "drive_c"
    # Wine's own bookkeeping changes as programs run, and so do the folders of temporary files;
    # what an installer leaves is elsewhere.
    skip = re.compile(r"windows/temp/|users/[^/]+/temp/|users/[^/]+/appdata/local/temp/")
    return {str(p.relative_to(root)) for p in root.rglob("*")
            if not skip.match(str(p.relative_to(root)).lower() + "/")}


def registry_mentions(wine: Wine, word):
    """The registry's keys and values that name the word, in its letter case (a user's folders
    may hold it in lower case), a key without its time stamp."""
    wine.wait_idle()  # the registry is written out when the prefix goes idle
    return {line.split("]")[0] if line.startswith("[") else line
            for f in ("system.reg", "user.reg")
            for line in (wine.prefix / f).read_text(errors="replace").splitlines()
            if word in line}


def user_keys(wine: Wine):
    """The keys of the user's registry, as Wine writes them out (with doubled backslashes)."""
    wine.wait_idle()
    return {line[1:].split("]")[0] for line in
            (wine.prefix / "user.reg").read_text(errors="replace").splitlines()
            if line.startswith("[")}


def user_traces(wine: Wine):
    """What a program may keep of a user's: the keys of the user's registry and the files of
    the user's folders on the Windows drive."""
    users = wine.prefix / "drive_c" / "users"
    return user_keys(wine) | {str(p.relative_to(users)) for p in users.rglob("*")}


def check_no_traces(wine: Wine, before):
    """The program wrote no key of its own (nor Qt's settings key) and no file into the user's
    registry or folders."""
    new = sorted(user_traces(wine) - before)
    check(not new, f"the program left in the user's registry or folders: {new}")


UNINSTALL_LIST = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
UNINSTALL_KEY = UNINSTALL_LIST + "\\Zorvane"
USER_LIST = UNINSTALL_LIST.replace("\\", "\\\\")  # as user.reg spells it
OLD_WINDOWS = 1  # the installer's exit code on a Windows the program does not run on


def record_commands(listed):
    """The uninstall record's commands, for a user and for a deployment tool, as reg lists
    them."""
    commands = dict(re.findall(r"^\s*(UninstallString|QuietUninstallString)\s+REG_SZ\s+(.*?)\s*$",
                               listed, re.MULTILINE))
    check(set(commands) == {"UninstallString", "QuietUninstallString"},
          f"uninstall record without its commands: {listed}")
    return commands["UninstallString"], commands["QuietUninstallString"]


def uninstaller_traces(wine: Wine):
    """What an uninstaller may leave of itself: copies among the temporary files and renames
    pending until the next start of Windows."""
    temp = re.compile(r"(windows|users/[^/]+|users/[^/]+/appdata/local)/temp/")
    root = wine.prefix / "drive_c"
    copies = {str(p.relative_to(root)) for p in root.rglob("*")
              if temp.match(str(p.relative_to(root)).lower())
              and re.search(r"~nsu|au_\.exe|un_.\.exe|uninstall", p.name.lower())}
    wine.wait_idle()
    pending = {line for line in (wine.prefix / "system.reg").read_text(errors="replace")
               .splitlines() if "PendingFileRenameOperations" in line}
    return copies | pending


def new_windows(x: XServer, before):
    try:
        shown = x.run("xdotool", "search", "--onlyvisible", "--name", "").split()
    except subprocess.CalledProcessError:
        return []
    return [w for w in map(int, shown) if w not in before]


def check_old_windows_refused(x: XServer, wine: Wine, probe: Probe, setup: Path):
    """On Windows 7, as Wine reports it when told so, the installer says in Russian what the
    program needs and installs nothing, silent or not."""
    before = drive_files(wine)
    named_before = registry_mentions(wine, "Zorvane")
    wine.pretend("win7")
    try:
        check(wine.exit_code(setup, "/S") == OLD_WINDOWS,
              "the silent installer did not refuse Windows 7")
        shown = new_windows(x, [])
        asking = wine.start(setup, log=subprocess.DEVNULL)
        box = wait_for("the installer's message", lambda: next(iter(new_windows(x, shown)), None),
                       WINE_TIMEOUT)
        title = x.run("xdotool", "getwindowname", box).strip()
        texts = wait_for("the message's text", lambda: [
            t for t in probe.texts(title) if "Windows 10 версии 1607" in t])
        check(any("Windows 11" in t for t in texts), f"the installer says {texts}")
        x.run("xdotool", "windowfocus", "--sync", box, "key", "Return")
        code = asking.wait(timeout=WINE_TIMEOUT)
        check(code == OLD_WINDOWS, f"the installer ended {code} on Windows 7")
    finally:
        wine.pretend("win10")
    left = sorted(drive_files(wine) - before)
    check(not left, f"the installer refused Windows 7 and left: {left}")
    mentions = sorted(registry_mentions(wine, "Zorvane") - named_before)
    check(not mentions, f"the installer refused Windows 7 and wrote: {mentions}")


def install_modes(wine: Wine):
    """For each way of installing: the installer's arguments, the folder, the Start menu's
    folder, the registry root of the uninstall record (the other root has none), and whether
    the installed program is run, and the installer and uninstaller tried while it runs (they
    are the same script either way)."""
    return [("for the current user", [], wine.folder("LOCALAPPDATA") + "\\Programs\\Zorvane",
             wine.folder("APPDATA") + "\\Microsoft\\Windows\\Start Menu\\Programs",
             "HKCU", "HKLM", True),
            ("for all users", ["/AllUsers"], "C:\\Program Files\\Zorvane",
             "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", "HKLM", "HKCU",
             False)]


def installer_round(x, wine, probe, setup: Path, mode, work: Path, shots: Path):
    name, args, folder, menu_folder, root, other_root, run_it = mode
    before = drive_files(wine)
    # The program's own run left Windows' records of its file dialog behind.
    named_before = registry_mentions(wine, "Zorvane")
    user_list = USER_LIST in user_keys(wine)
    traces = uninstaller_traces(wine)
    wine.run("wine", setup, "/S", *args, timeout=120)
    wine.wait_idle()
    installed = wine.unix_path(folder)
    check((installed / "zorvane.exe").is_file(), f"{name}: no zorvane.exe in {installed}")
    check((installed / "uninstall.exe").is_file(), f"{name}: no uninstaller")
    menu = wine.unix_path(menu_folder)
    check((menu / "Zorvane.lnk").is_file(), f"{name}: no shortcut in {menu}")

    def record():
        listed = wine.run("wine", "reg", "query", f"{root}\\{UNINSTALL_KEY}")
        check("DisplayVersion" in listed and version_of(setup) in listed and folder in listed,
              f"{name}: uninstall record: {listed}")
        check(wine.exit_code("reg", "query", f"{other_root}\\{UNINSTALL_KEY}") != 0,
              f"{name}: an uninstall record in {other_root} too")
        return listed

    commands = record_commands(record())
    if run_it:
        with running(x, wine, installed / "zorvane.exe", work, shots) as program:
            main = program.window_named("Zorvane")
            program.shot_when("the installed program's window drawn", main, MAIN_SIZE,
                              lambda s: caption_box(s, MAIN_CLOSE) is not None)
            check_refusals(wine, program, probe, setup, mode, installed, menu, record, commands)
            program.click_in(main, MAIN_SIZE, MAIN_CLOSE)
            program.ended()

    # As a deployment tool removes it: the record's command, whose end is the uninstaller's.
    code = probe.run(commands[1])
    check(code == 0, f"{name}: the record's quiet uninstall ended {code}")
    wine.wait_idle()
    left = sorted(drive_files(wine) - before)
    check(not left, f"{name}: left after uninstalling: {left}")
    mentions = sorted(registry_mentions(wine, "Zorvane") - named_before)
    check(not mentions, f"{name}: the registry still names Zorvane: {mentions}")
    check((USER_LIST in user_keys(wine)) == user_list,
          f"{name}: the user's list of installed programs was "
          f"{'there' if user_list else 'not there'} before and is not so after")
    kept = sorted(uninstaller_traces(wine) - traces)
    check(not kept, f"{name}: the uninstaller left of itself: {kept}")


INSTALL_REFUSED = 1  # the installer's exit code for a folder it cannot use


def chosen_folder_round(x, wine, probe, setup: Path, work: Path):
    """Installed where /D= says, a folder with Russian letters in its name, for the current
    user: recorded there, nothing put in the usual folder; a /D= it cannot use, or another
    folder while installed, refused; then the record's interactive uninstall clicked through,
    its last page left open a while, and nothing left."""
    name = "into a folder /D= names"
    before = drive_files(wine)
    named_before = registry_mentions(wine, "Zorvane")
    user_list = USER_LIST in user_keys(wine)
    traces = uninstaller_traces(wine)
    profile = wine.folder("USERPROFILE")
    folder = profile + "\\Зорвейн-тест"
    usual = wine.unix_path(wine.folder("LOCALAPPDATA") + "\\Programs\\Zorvane")
    a_file = wine.unix_path(profile) / "zorvane-not-a-folder"
    a_file.write_bytes(b"")
    for refused in ("Zorvane", f"{profile}\\zorvane-not-a-folder", "Q:\\Zorvane"):
        code = wine.exit_code(setup, "/S", f"/D={refused}")
        check(code == INSTALL_REFUSED, f"{name}: /D={refused} ended {code}")
    a_file.unlink()
    left = sorted(drive_files(wine) - before)
    check(not left, f"{name}: refused folders left: {left}")

    wine.run("wine", setup, "/S", f"/D={folder}", timeout=120)
    wine.wait_idle()
    installed = wine.unix_path(folder)
    check((installed / "zorvane.exe").is_file(), f"{name}: no zorvane.exe in {installed}")
    check(not usual.exists(), f"{name}: {usual} made as well")
    record = exported_values(wine, f"HKCU\\{UNINSTALL_KEY}", work)
    check(record.get("InstallLocation") == folder, f"{name}: the record: {record}")
    code = wine.exit_code(setup, "/S", f"/D={profile}\\Зорвейн-другая")
    check(code == INSTALL_REFUSED, f"{name}: installing into another folder as well ended {code}")
    check(not wine.unix_path(profile + "\\Зорвейн-другая").exists(),
          f"{name}: the other folder was made")
    interactive = record["UninstallString"]

    # As Settings' list of programs starts it: the confirming page, "Удалить", and the last
    # page, left open longer than the clean-up used to wait, then closed.
    asking = probe.start(interactive)
    title = "Удаление Zorvane"
    page = wait_for("the uninstaller's window", lambda: next(
        iter(windows_named(x, title)), None), WINE_TIMEOUT)
    time.sleep(2)  # the page takes keys once it is drawn
    x.run("xdotool", "windowfocus", "--sync", page, "key", "Return")
    wait_for("the uninstaller to remove the program",
             lambda: not (installed / "zorvane.exe").exists(), WINE_TIMEOUT)
    wait_for("the record to go", lambda: wine.exit_code(
        "reg", "query", f"HKCU\\{UNINSTALL_KEY}") != 0, WINE_TIMEOUT)
    time.sleep(5)
    # Windows keeps a running program's file: the uninstaller is still there.
    check((installed / "uninstall.exe").is_file(),
          f"{name}: the uninstaller's file went while it still ran")
    x.run("xdotool", "windowfocus", "--sync", page, "key", "Return")
    code = asking.wait(timeout=WINE_TIMEOUT)
    check(code == 0, f"{name}: the interactive uninstall ended {code}")
    wine.wait_idle()
    left = sorted(drive_files(wine) - before)
    check(not left, f"{name}: left after the interactive uninstall: {left}")
    mentions = sorted(registry_mentions(wine, "Zorvane") - named_before)
    check(not mentions, f"{name}: the registry still names Zorvane: {mentions}")
    check((USER_LIST in user_keys(wine)) == user_list,
          f"{name}: the user's list of installed programs was "
          f"{'there' if user_list else 'not there'} before and is not so after")
    kept = sorted(uninstaller_traces(wine) - traces)
    check(not kept, f"{name}: the uninstaller left of itself: {kept}")


def exported_values(wine: Wine, key, work: Path):
    """A key's string values as reg exports them (UTF-16, every letter kept; reg query writes
    in the console's code page)."""
    exported = work / "exported.reg"
    wine.run("wine", "reg", "export", key, wine.windows_path(exported), "/y")
    text = exported.read_bytes().decode("utf-16")
    exported.unlink()
    values = {}
    for found in re.finditer(r'^"([^"]+)"="((?:[^"\\]|\\.)*)"\s*$', text, re.MULTILINE):
        values[found.group(1)] = re.sub(r"\\(.)", r"\1", found.group(2))
    return values


def windows_named(x: XServer, title):
    named = []
    for w in new_windows(x, []):
        try:
            if x.run("xdotool", "getwindowname", w).strip() == title:
                named.append(w)
        except subprocess.CalledProcessError:
            pass  # gone meanwhile
    return named


def check_refusals(wine, program, probe, setup, mode, installed: Path, menu: Path, record,
                   commands):
    """While the program runs, neither the installer nor the uninstaller touches its folder:
    the one refuses silently; the other, started by the record's commands, asks to close it
    and, told no or silent, refuses, and the command ends with its answer."""
    name, args = mode[:2]
    interactive, quiet = commands

    def state():
        """The installed files with their times, the shortcut and the record."""
        return ({str(p.relative_to(installed)): p.stat().st_mtime_ns
                 for p in installed.rglob("*")}, (menu / "Zorvane.lnk").is_file(), record())

    before = state()
    check(wine.exit_code(setup, "/S", *args) == REFUSED,
          f"{name}: the installer did not refuse to replace the running program")
    asking = probe.start(interactive)
    box = program.window_named("Удаление Zorvane")
    program.x.run("xdotool", "windowfocus", "--sync", box, "key", "Escape")
    code = asking.wait(timeout=WINE_TIMEOUT)
    check(code == REFUSED, f"{name}: the record's uninstall asked, was told no, and ended {code}")
    code = probe.run(quiet)
    check(code == REFUSED, f"{name}: the record's quiet uninstall ended {code} while the "
          "program runs")
    check(state() == before, f"{name}: the installation changed while the program ran")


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


SUPPORTED_OS = {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}  # Windows 10 and 11, nothing older


def check_manifests(probe: Probe, folder: Path, setup: Path):
    """The manifests Windows starts the program and the installer with: the program a current
    one (the systems it knows, long paths, the DPI awareness Qt sets, the themed controls),
    both started with the rights of the user who starts them."""
    def elements(tree, name):
        return [e for e in tree.iter() if e.tag.rsplit("}", 1)[-1] == name]

    program = probe.manifest(folder / "zorvane.exe")
    found = {e.get("Id") for e in elements(program, "supportedOS")}
    check(found == SUPPORTED_OS, f"zorvane.exe: supportedOS {sorted(found)}")
    settings = {e.tag.rsplit("}", 1)[-1]: (e.text or "").strip()
                for e in elements(program, "windowsSettings")[0]}
    check(settings.get("longPathAware") == "true", f"zorvane.exe: settings {settings}")
    check(settings.get("dpiAwareness", "").split(",")[0] == "PerMonitorV2"
          and settings.get("dpiAware") == "true/pm", f"zorvane.exe: settings {settings}")
    controls = [e for e in elements(program, "assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    check([e.get("version") for e in controls] == ["6.0.0.0"],
          "zorvane.exe: not bound to the common controls 6")
    for path, tree in ((folder / "zorvane.exe", program), (setup, probe.manifest(setup))):
        levels = [e.get("level") for e in elements(tree, "requestedExecutionLevel")]
        check(levels == ["asInvoker"], f"{path.name}: execution level {levels}")


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    folder, setup, probe_exe, shots = (Path(os.path.abspath(a)) for a in sys.argv[1:])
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
        probe = Probe(wine, probe_exe)

        def took(part):
            print(f"{part}: {time.monotonic() - started:.1f} s", flush=True)

        before = user_traces(wine)
        took("Wine ready")
        main_job_under_wine(x, wine, probe, folder, setup, shots, work)
        check_no_traces(wine, before)
        took("the program's own run")
        link_job_under_wine(x, wine, folder, shots, work)
        took("a letter converted through a link")
        check_old_windows_refused(x, wine, probe, setup)
        took("the installer on Windows 7")
        for mode in install_modes(wine):
            installer_round(x, wine, probe, setup, mode, work, shots)
            took(f"installed and uninstalled {mode[0]}")
        chosen_folder_round(x, wine, probe, setup, work)
        took("installed where /D= says and uninstalled by its pages")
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
