"""A real terminal for tests: the built calendar in its own tmux server, today set with
faketime, keys sent with send-keys, the screen read with capture-pane; also how a UTF-8
terminal shows each code page 437 byte, capture-pane -e read back into text and reverse video
under either locale, and the control characters found in what a terminal was sent."""

import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from varnolik_files import (faketime_library, faketime_prefix, remove_stale_faketime_files,  # noqa: E402,F401
                            shell_quote)

BINARY = os.environ.get("VARNOLIK_BINARY", "")


def reachable_by_anyone(path):
    """Whether every directory above `path` lets any user through."""
    directory = os.path.dirname(os.path.abspath(path))
    while True:
        if not os.stat(directory).st_mode & 0o001:
            return False
        parent = os.path.dirname(directory)
        if parent == directory:
            return True
        directory = parent


# Some tests run the calendar as uid 65534, who cannot reach a build in a clone that root made in
# its own home (/root is mode 0700): there every test runs one copy of it, from a directory that
# anyone may enter.
if BINARY and os.path.isfile(BINARY) and not reachable_by_anyone(BINARY):
    _copies = tempfile.mkdtemp(prefix="varnolik-e2e-bin-")
    os.chmod(_copies, 0o755)
    atexit.register(shutil.rmtree, _copies, True)
    BINARY = shutil.copy2(BINARY, os.path.join(_copies, os.path.basename(BINARY)))
    os.chmod(BINARY, 0o755)

# The calendar view's long date on Term's own today.
TODAY_HEADER = "Wednesday September 28,1988"

# tmux key names for the calendar's keys.
KEYS = {
    "up": "Up", "down": "Down", "left": "Left", "right": "Right",
    "ins": "IC", "del": "DC", "home": "Home", "end": "End", "pgup": "PPage", "pgdn": "NPage",
    "enter": "Enter", "esc": "Escape", "space": "Space", "bspace": "BSpace",
    **{f"f{n}": f"F{n}" for n in range(1, 13)},
}


def require_tools(testcase, binary=BINARY, missing="VARNOLIK_BINARY does not name the built program"):
    for tool in ("tmux", "faketime"):
        if shutil.which(tool) is None:
            testcase.fail(f"{tool} is not installed; the README's set-up installs it")
    if not binary or not os.path.exists(binary):
        testcase.fail(missing)


class Term:
    """One calendar in one tmux server of its own, in a data directory of its own."""

    def __init__(self, data_dir=None, today="1988-09-28", term="xterm-256color", width=80, height=25,
                 lang="C.UTF-8", extra_env=None, binary=None, wrapper=None):
        self.socket = "varnolik-e2e-" + uuid.uuid4().hex[:12]
        self.owns_dir = data_dir is None
        self.data_dir = data_dir or tempfile.mkdtemp(prefix="varnolik-e2e-")
        self.today = today
        self.term = term
        self.width = width
        self.height = height
        self.lang = lang
        # Recovery copies of what a test's calendar could not save go to a state directory of
        # its own, never to the home of whoever runs the tests.
        self.recovery_home = tempfile.mkdtemp(prefix="varnolik-e2e-state-")
        self.extra_env = {"XDG_STATE_HOME": self.recovery_home, **(extra_env or {})}
        self.binary = binary or BINARY
        # Turns the shell command that starts the program into the one run instead, say with a
        # limit set first or as another user.
        self.wrapper = wrapper
        self.status_file = os.path.join(self.data_dir, ".exit-status")
        self.started = False

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              check=check, capture_output=True, text=True)

    def launch_command(self):
        """The shell command that runs the calendar and leaves its exit status in status_file.
        A status an earlier run left in the same directory is removed first, so that it is not
        taken for this run's."""
        if os.path.exists(self.status_file):
            os.remove(self.status_file)
        env = {"LANG": self.lang, "LC_ALL": self.lang, "TERM": self.term, **self.extra_env}
        exports = " ".join(f"{k}={shell_quote(v)}" for k, v in env.items())
        program = f"{faketime_prefix(self.today)} {shell_quote(self.binary)}"
        if self.wrapper:
            program = self.wrapper(program)
        return (f"cd {shell_quote(self.data_dir)} && export {exports} && "
                f"{program}; "
                f"echo $? > {shell_quote(self.status_file)}")

    def start(self, wait_for="Press any KEY"):
        """Starts the calendar in a shell, so the shell is what is left when it ends."""
        command = self.launch_command()
        self.tmux("new-session", "-d", "-x", str(self.width), "-y", str(self.height),
                  "-e", f"TERM={self.term}", "sh")
        self.tmux("set-option", "-g", "default-terminal", self.term, check=False)
        self.tmux("send-keys", "-l", command)
        self.tmux("send-keys", "Enter")
        self.started = True
        if wait_for:
            self.wait_for(wait_for)
        return self

    def send(self, *keys):
        """Each key is a name from KEYS, or literal text."""
        for key in keys:
            if key.lower() in KEYS:
                self.tmux("send-keys", KEYS[key.lower()])
            else:
                self.tmux("send-keys", "-l", key)
            time.sleep(0.03)

    def send_hex(self, *byte_values):
        self.tmux("send-keys", "-H", *[f"{b:02x}" for b in byte_values])

    def screen(self):
        return self.tmux("capture-pane", "-p").stdout.split("\n")[: self.height]

    def screen_with_escapes(self, rows=None):
        """capture-pane -e -N: the rows with their escape sequences, and the blanks at their ends."""
        lines = self.tmux("capture-pane", "-p", "-e", "-N").stdout.split("\n")
        return lines[: self.height if rows is None else rows]

    def row(self, n):
        rows = self.screen()
        return rows[n] if n < len(rows) else ""

    def reverse_columns(self, n):
        """Columns of row n shown in reverse video."""
        return read_capture(self.screen_with_escapes())[n][1]

    def wait_for(self, text, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if any(text in line for line in self.screen()):
                return
            time.sleep(0.05)
        raise AssertionError(f"{text!r} never appeared; the screen was:\n" + "\n".join(self.screen()))

    def wait_until(self, predicate, timeout=10.0, what="the condition"):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate():
                return
            time.sleep(0.05)
        raise AssertionError(f"{what} never held; the screen was:\n" + "\n".join(self.screen()))

    def exit_status(self, timeout=10.0):
        """Waits for the calendar to end and gives its exit status."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.status_file):
                with open(self.status_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            time.sleep(0.05)
        raise AssertionError("the calendar did not end; the screen was:\n" + "\n".join(self.screen()))

    def pid(self):
        """The calendar's process id: the process named as the binary below the pane's shell
        (a wrapper such as env or faketime may stand between them)."""
        shell = self.tmux("display-message", "-p", "#{pane_pid}").stdout.strip()
        pending = [shell]
        while pending:
            parent = pending.pop()
            children = subprocess.run(["pgrep", "-P", parent], capture_output=True, text=True).stdout.split()
            for child in children:
                try:
                    with open(f"/proc/{child}/comm") as f:
                        if f.read().strip() == os.path.basename(self.binary)[:15]:  # comm is cut at 15
                            return int(child)
                except OSError:
                    continue
                pending.append(child)
        return None

    def file_bytes(self, name):
        path = os.path.join(self.data_dir, name)
        with open(path, "rb") as f:
            return f.read()

    def resize(self, width, height):
        self.tmux("resize-window", "-x", str(width), "-y", str(height))

    def socket_path(self):
        """Where tmux keeps this server's socket; the server leaves it there when it ends."""
        directory = os.environ.get("TMUX_TMPDIR") or "/tmp"
        return os.path.join(directory, f"tmux-{os.getuid()}", self.socket)

    def close(self):
        """Ends this Term's tmux server (if it has not ended on its own) and removes its socket.
        It waits for the server and the programs in its panes to end: a calendar saves on the
        hang-up, and its data directory is not to be removed while it does."""
        if self.started:
            panes = self.tmux("list-panes", "-a", "-F", "#{pane_pid}", check=False).stdout.split()
            server = self.tmux("display-message", "-p", "#{pid}", check=False).stdout.split()
            # The pane's shell may end on the hang-up before the calendar it started has saved.
            pids = [int(pid) for pid in panes + server if pid.isdigit()]
            pids += descendants([int(pid) for pid in panes if pid.isdigit()])
            self.tmux("kill-server", check=False)
            self.started = False
            wait_for_exit(pids)
        try:
            os.remove(self.socket_path())
        except FileNotFoundError:
            pass

    def cleanup(self):
        self.close()
        if self.owns_dir:
            shutil.rmtree(self.data_dir, ignore_errors=True)
        shutil.rmtree(self.recovery_home, ignore_errors=True)


def descendants(pids):
    """The processes below `pids`: their children, the children's children, and so on."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], list(pids)
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def running(pid):
    """Whether the process is there and not yet a zombie waiting to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def wait_for_exit(pids, seconds=5):
    deadline = time.monotonic() + seconds
    while any(running(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.02)


class CalendarCase(unittest.TestCase):
    """A test of the calendar in tmux: the tools are checked before it, and every Term it starts
    is ended after it. With shared_data_dir, all the test's runs share one data directory of
    its own (self.data_dir); otherwise each Term has a fresh one."""

    shared_data_dir = False

    def setUp(self):
        require_tools(self)
        self.data_dir = None
        if self.shared_data_dir:
            self.data_dir = tempfile.mkdtemp(prefix="varnolik-e2e-")
            self.addCleanup(shutil.rmtree, self.data_dir, True)

    def start_calendar(self, header=TODAY_HEADER, **options):
        """A calendar started with the Term options given, then taken past the title screen
        until the calendar view shows `header`; with header None it is left on the title."""
        term = Term(data_dir=self.data_dir, **options)
        self.addCleanup(term.cleanup)
        term.start()
        if header:
            term.send("x")
            term.wait_for(header)
        return term


# The pictures code page 437 gives the bytes 0..31 (0 shows blank); 127 is the house.
LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(byte):
    """A byte as a UTF-8 terminal shows it: its code page 437 glyph."""
    if byte < 32:
        return LOW_GLYPHS[byte]
    if byte == 127:
        return "⌂"
    return bytes([byte]).decode("cp437")


# How tmux shows the VT100 line-drawing set: capture-pane -e puts it between SO and SI.
VT100_LINES = {"j": "┘", "k": "┐", "l": "┌", "m": "└", "n": "┼", "q": "─", "t": "├", "u": "┤",
               "v": "┴", "w": "┬", "x": "│", "a": "▒", "0": "█", "`": "◆", "~": "·"}


def read_capture(lines):
    """capture-pane -e rows as (text, reverse-video columns), the line-drawing set turned into
    box characters; trailing blanks in normal video dropped. tmux writes the rows as one stream:
    a row that ends inside the line-drawing set or in reverse video carries it into the next."""
    rows = []
    reverse, in_set = False, False
    for line in lines:
        text, reverse_columns = [], []
        for token in re.findall(r"\x1b\[[0-9;:]*m|.", line):
            if token.startswith("\x1b["):
                codes = token[2:-1].replace(":", ";").split(";") if token[2:-1] else ["0"]
                for code in codes:
                    if code in ("0", ""):
                        reverse = False
                    elif code == "7":
                        reverse = True
                    elif code == "27":
                        reverse = False
            elif token == "\x0e":
                in_set = True
            elif token == "\x0f":
                in_set = False
            else:
                if reverse:
                    reverse_columns.append(len(text))
                text.append(VT100_LINES.get(token, token) if in_set else token)
        rows.append(("".join(text).rstrip(" "), reverse_columns))
    return rows


def stray_controls(sent, utf8):
    """The control characters in what was sent to the terminal once the terminal's own
    sequences are taken out: cursor motion (CSI), mode and charset changes, and the carriage
    return, line feed and backspace that curses moves the cursor with. What is left is what the
    data would have sent: any other C0 byte, DEL, an ESC that starts no sequence, a C1 control,
    and in the C locale any byte above 127."""
    if utf8:
        text = sent.decode("utf-8", errors="replace")
    else:
        high = sorted({b for b in sent if b >= 0x80})
        if high:
            return [f"byte {b:#x}" for b in high]
        text = sent.decode("ascii")
    text = re.sub(r"\x1b\[[0-9;?>=!]*[ -/]*[@-~]", "", text)  # CSI
    text = re.sub(r"\x1b\][^\x07\x1b]*(\x07|\x1b\\)", "", text)  # OSC
    text = re.sub(r"\x1b[()*+][0-9A-Za-z]", "", text)  # character set choices
    text = re.sub(r"\x1b[=>78DEHMc]", "", text)
    text = text.replace("\x0e", "").replace("\x0f", "")  # into and out of the line-drawing set
    return [f"{ord(c):#x}" for c in text
            if (ord(c) < 0x20 and c not in "\r\n\b") or 0x7F <= ord(c) <= 0x9F or c == "\ufffd"]
