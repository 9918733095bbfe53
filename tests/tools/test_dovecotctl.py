#!/usr/bin/env python3
"""The dovecot fixture's start: a port that another server took between the
fixture's choice and dovecot's bind is not taken for the fixture's own."""
import contextlib
import io
import os
import socket
import sys
import threading
import types
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "dovecot"))
import dovecotctl  # noqa: E402


class ForeignServer:
    """A POP3 greeting on a loopback port of its own, as any other test's server gives."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self.socket.accept()
            except OSError:
                return
            with client:
                client.sendall(b"+OK another server ready\r\n")


class Start(unittest.TestCase):
    def test_a_port_another_server_greets_on_is_tried_again(self):
        foreign = ForeignServer()
        self.addCleanup(foreign.socket.close)
        real = dovecotctl.free_ports
        chosen = []

        def first_one_taken(count):
            # The first choice is the port the other server took meanwhile.
            ports = real(count)
            if not chosen:
                ports[0] = foreign.port
            chosen.append(ports)
            return ports

        dovecotctl.free_ports = first_one_taken
        self.addCleanup(setattr, dovecotctl, "free_ports", real)
        out = io.StringIO()
        args = types.SimpleNamespace(dir=None, no_tls=True, no_flag_updates=False, max_userip=10, no_apop=False,
                                     owner=None, lifetime=60)
        with contextlib.redirect_stdout(out):
            dovecotctl.cmd_start(args)
        env = dict(line.split("=", 1) for line in out.getvalue().splitlines())
        self.addCleanup(dovecotctl.stop_supervisor, env["FIXTURE_DIR"])
        self.assertEqual(len(chosen), 2, chosen)
        self.assertNotEqual(int(env["POP3_PORT"]), foreign.port)
        self.assertEqual(int(env["POP3_PORT"]), chosen[1][0])
        with socket.create_connection(("127.0.0.1", int(env["POP3_PORT"])), timeout=5) as s:
            self.assertIn(b"Pemtak test dovecot", s.recv(512))


if __name__ == "__main__":
    unittest.main()
