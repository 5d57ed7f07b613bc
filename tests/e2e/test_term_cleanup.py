"""A Term leaves nothing behind when a test is done with it: not its tmux server, not the socket
file tmux keeps even after its server has ended, and not the data directory it made."""

import os
import subprocess
import unittest

from tmux_term import Term, require_tools


class TermCleanup(unittest.TestCase):
    def setUp(self):
        require_tools(self)

    def check_nothing_left(self, term, socket):
        self.assertFalse(os.path.exists(socket), f"{socket} is left behind")
        self.assertFalse(os.path.exists(term.data_dir), f"{term.data_dir} is left behind")
        alive = subprocess.run(["pgrep", "-f", f"tmux -L {term.socket} "], capture_output=True, text=True)
        self.assertEqual(alive.stdout, "", "the tmux server still runs")

    def test_cleanup_ends_the_server_and_removes_its_socket(self):
        term = Term()
        self.addCleanup(term.cleanup)
        term.start()
        socket = term.tmux("display-message", "-p", "#{socket_path}").stdout.strip()
        self.assertEqual(socket, term.socket_path())
        self.assertTrue(os.path.exists(socket))
        term.cleanup()
        self.check_nothing_left(term, socket)

    def test_socket_removed_when_the_server_ended_first(self):
        term = Term()
        self.addCleanup(term.cleanup)
        term.start()
        socket = term.socket_path()
        term.tmux("kill-session")  # its only session: the server ends, the socket stays
        term.cleanup()
        self.check_nothing_left(term, socket)


if __name__ == "__main__":
    unittest.main(verbosity=2)
