"""A sync held by strace at its first rename while another program writes beside it, as one
would in that moment."""

import os
import subprocess
import threading


def sync_held_at_first_rename(cli, data, vdir, meanwhile, seconds):
    """The sync, held `seconds` at its first rename while `meanwhile` runs in a thread."""
    other = threading.Thread(target=meanwhile)
    other.start()
    held = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                           "-e", f"inject=rename,renameat,renameat2:delay_exit={int(seconds * 1_000_000)}:when=1",
                           cli, "-C", data, "sync", "--vdir", vdir],
                          capture_output=True, text=True, timeout=60,
                          # LeakSanitizer cannot work under a tracer.
                          env={**os.environ, "TZ": "UTC",
                               "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"})
    other.join()
    return held
