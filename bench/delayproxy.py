#!/usr/bin/env python3
"""delayproxy.py TARGET_PORT DELAY_MS [--lifetime S] [--port P]

A loopback TCP relay that makes every byte arrive DELAY_MS milliseconds late, in
both directions, without limiting bandwidth: a round trip through it costs
2 * DELAY_MS. It never looks at the bytes, so TLS passes through it unchanged.
Listens on 127.0.0.1 (port P, default any free one), connects to
127.0.0.1:TARGET_PORT, prints "PORT=<listening port>" once it is ready, and
stops by itself after S seconds (default 900), when the process that started it
ends, or on SIGTERM/SIGINT.
"""

import argparse
import asyncio
import os
import signal
import sys


class Half(asyncio.Protocol):
    """One socket of a relayed connection; what it reads goes out of its peer late."""

    def __init__(self, delay, peer=None):
        self.delay = delay
        self.peer = peer
        self.transport = None
        self.loop = asyncio.get_running_loop()
        self.last_due = 0.0
        self.waiting = []

    def connection_made(self, transport):
        self.transport = transport

    def later(self, action, *args):
        # Due times never go backwards, so chunks keep their order. The peer is
        # looked up when they are due: a client may speak first (a TLS hello)
        # before the connection to the target is up.
        self.last_due = max(self.last_due, self.loop.time() + self.delay)
        self.loop.call_at(self.last_due, self.deliver, action, args)

    def deliver(self, action, args):
        if self.peer is None:
            # Not connected onwards yet: due again as soon as it is.
            self.waiting.append((action, args))
            return
        getattr(self.peer, action)(*args)

    def attached(self, peer):
        self.peer = peer
        for action, args in self.waiting:
            getattr(peer, action)(*args)
        self.waiting.clear()

    def data_received(self, data):
        self.later("send", data)

    def eof_received(self):
        self.later("send_eof")
        return True                    # keep our own writing side open

    def connection_lost(self, exc):
        self.later("close")

    def send(self, data):
        if self.transport and not self.transport.is_closing():
            self.transport.write(data)

    def send_eof(self):
        # The other side may have gone meanwhile; then there is nobody to tell.
        if self.transport and not self.transport.is_closing() and self.transport.can_write_eof():
            try:
                self.transport.write_eof()
            except OSError:
                self.transport.close()

    def close(self):
        if self.transport:
            self.transport.close()


async def relay(args):
    loop = asyncio.get_running_loop()
    delay = args.delay_ms / 1000.0
    stop = loop.create_future()
    halves = set()

    class Client(Half):
        def connection_made(self, transport):
            super().connection_made(transport)
            halves.add(self)
            loop.create_task(self.attach())

        async def attach(self):
            try:
                _, upstream = await loop.create_connection(lambda: Half(delay, self), "127.0.0.1", args.target)
            except OSError:
                self.transport.close()
                return
            halves.add(upstream)
            self.attached(upstream)

    server = await loop.create_server(lambda: Client(delay), "127.0.0.1", args.port)
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, lambda: stop.done() or stop.set_result(None))
    loop.call_later(args.lifetime, lambda: stop.done() or stop.set_result(None))
    parent = os.getppid()

    def watch_parent():
        # The benchmark that started us is gone: nobody will stop us.
        if os.getppid() != parent:
            stop.done() or stop.set_result(None)
        else:
            loop.call_later(0.5, watch_parent)

    watch_parent()
    print(f"PORT={server.sockets[0].getsockname()[1]}", flush=True)
    await stop
    server.close()
    for h in halves:
        h.close()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("target", type=int)
    p.add_argument("delay_ms", type=float)
    p.add_argument("--lifetime", type=float, default=900)
    p.add_argument("--port", type=int, default=0)
    asyncio.run(relay(p.parse_args()))


if __name__ == "__main__":
    sys.exit(main())
