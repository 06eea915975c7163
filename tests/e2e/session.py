"""What the end-to-end jobs ask of the session around the program: the processes it leaves
behind, and, where the job runs inside a session bus, the accessibility bus's view of it."""

import ctypes
import os
import re
import signal
import subprocess
from pathlib import Path

_libc = ctypes.CDLL(None, use_errno=True)


def adopt_orphans():
    """A process that the program's processes leave behind comes back to this one (the child
    subreaper of Linux) instead of to init, so that what outlives the program can be seen."""
    PR_SET_CHILD_SUBREAPER = 36
    if _libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def children():
    """This process's living children, each with its command line."""
    found = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            # The name may hold blanks and parentheses: the fields follow its last ")".
            fields = stat[stat.rindex(")") + 2:].split()
            if fields[0] != "Z" and int(fields[1]) == os.getpid():
                found[int(entry.name)] = (entry / "cmdline").read_bytes().replace(
                    b"\0", b" ").decode(errors="replace").strip()
        except (OSError, ValueError):
            continue  # gone meanwhile
    return found


def end_leftovers(kept, own=()):
    """Ends this process's children but those kept (their pids); what was ended, by pid, but the
    job's own programs (their names), which are ended too."""
    left = {pid: line for pid, line in children().items() if pid not in kept}
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
    return {pid: line for pid, line in left.items() if line.split(" ")[0] not in own}


def session_bus():
    """The session bus the job runs in, or None."""
    return os.environ.get("DBUS_SESSION_BUS_ADDRESS") or None


def _call(*args):
    return subprocess.run(["gdbus", "call", *args], capture_output=True, text=True, check=True,
                          timeout=10).stdout.strip()


def ask_for_accessibility():
    """What a screen reader does as it starts: the accessibility bus tells the toolkits that
    accessibility is wanted."""
    _call("--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
          "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>")


def accessible_applications():
    """The names of the applications the accessibility bus's registry holds."""
    reply = _call("--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                  "--method", "org.a11y.Bus.GetAddress")
    address = re.fullmatch(r"\('(.*)',\)", reply).group(1)
    listing = _call("--address", address, "--dest", "org.a11y.atspi.Registry", "--object-path",
                    "/org/a11y/atspi/accessible/root", "--method",
                    "org.a11y.atspi.Accessible.GetChildren")
    names = []
    for bus, path in re.findall(r"\('([^']+)', objectpath '([^']+)'\)", listing):
        reply = _call("--address", address, "--dest", bus, "--object-path", path, "--method",
                      "org.freedesktop.DBus.Properties.Get", "org.a11y.atspi.Accessible", "Name")
        name = re.fullmatch(r"\(<'(.*)'>,\)", reply)
        names.append(name.group(1) if name else reply)
    return names


def desktop_entry_key(key):
    """A key of the desktop entry the job is given (ZORVANE_DESKTOP_ENTRY), or None."""
    entry = os.environ.get("ZORVANE_DESKTOP_ENTRY")
    if not entry:
        return None
    for line in Path(entry).read_text().splitlines():
        name, _, value = line.partition("=")
        if name == key:
            return value
    return None
