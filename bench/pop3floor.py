#!/usr/bin/env python3
"""pop3floor.py HOST PORT USER PASSWORD TLS CA MODE

A raw POP3 client for the benchmarks, the floor a mail check is measured
against. MODE "rt" makes only the round trips a check cannot avoid, with the
program's login: the greeting; CAPA; USER, then PASS; STAT, with QUIT in the
same packet where PIPELINING was announced. "rt-together" sends USER and PASS
in one packet. "all" sends USER, PASS, STAT and QUIT in one packet after the
greeting. TLS is 1 for pop3s (CA: the authority to trust), else 0.
Prints the count, the seconds from before connecting to it, and the seconds
the login took (0 for "all"); then quits.
"""
import socket, ssl, sys, time
host, port, user, password, tls, ca, mode = sys.argv[1:8]
start = time.monotonic()
s = socket.create_connection((host, int(port)))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
if tls == "1":
    s = ssl.create_default_context(cafile=ca).wrap_socket(s, server_hostname=host)
buf = b""
def line():
    global buf
    while b"\r\n" not in buf:
        # Acknowledge at once: a server that writes its replies apart with
        # Nagle's algorithm on waits for our ACK before the next one.
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        chunk = s.recv(65536)
        if not chunk:
            sys.exit("connection closed")
        buf += chunk
    l, buf = buf.split(b"\r\n", 1)
    return l
def ok(l):
    if not l.startswith(b"+OK"):
        sys.exit(l.decode(errors="replace"))
    return l
ok(line())
login = ("USER %s\r\n" % user).encode(), ("PASS %s\r\n" % password).encode()
if mode == "all":
    s.sendall(login[0] + login[1] + b"STAT\r\nQUIT\r\n")
    ok(line()); ok(line())
    stat = ok(line())
else:
    s.sendall(b"CAPA\r\n")
    caps = []
    if ok(line()):
        while True:
            l = line()
            if l == b".":
                break
            caps.append(l.split(b" ")[0].upper())
    t0 = time.monotonic()
    if mode == "rt-together":
        s.sendall(login[0] + login[1]); ok(line()); ok(line())
    else:
        s.sendall(login[0]); ok(line()); s.sendall(login[1]); ok(line())
    logged_in = time.monotonic() - t0
    together = b"PIPELINING" in caps
    s.sendall(b"STAT\r\nQUIT\r\n" if together else b"STAT\r\n")
    stat = ok(line())
seconds = time.monotonic() - start
if mode != "all" and not together:
    s.sendall(b"QUIT\r\n")
ok(line())
print(int(stat.split()[1]), "%.6f" % seconds, "%.6f" % (logged_in if mode != "all" else 0))
