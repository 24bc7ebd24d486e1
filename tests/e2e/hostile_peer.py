#!/usr/bin/env python3
"""A hostile peer: it speaks the stand-ins' peer link (frames of a 4-byte
big-endian length and a text) to the stand-in of the other PC as if it were
the stand-in of a PC of its own, and writes what no real client would.

  hostile_peer.py HOST:PORT --user H --app NAME [--stream N] [--timeout S]

It says HELLO, waits until the other side has created NAME, creates it too
and opens stream N (default 2, a connecting side's first number). Then it
takes commands, one a line, from standard input:
  write SIZE   one WRITE on the stream with a text of SIZE characters ("0"s)
  quit         close the link and end
Every frame received is printed as "peer <- TEXT" (cut at 200 characters),
every frame sent as "peer -> TEXT"; an error ends it with status 2. Like a
stand-in, it sends a heartbeat (an empty frame) every second, so that the
other side keeps the link; heartbeats are not printed.
"""
import argparse
import socket
import struct
import sys
import threading
import time


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def shown(text):
    return text if len(text) <= 200 else text[:200] + "...(%d bytes)" % len(text)


class Link:
    def __init__(self, address, timeout):
        host, port = address.rsplit(":", 1)
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection((host, int(port)), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)
        self.sock.settimeout(None)
        self.lock = threading.Lock()
        self.cond = threading.Condition()
        self.frames = []
        self.closed = False

    def send(self, text):
        data = text.encode("latin-1")
        with self.lock:
            self.sock.sendall(struct.pack(">I", len(data)) + data)
        say("peer -> " + shown(text))

    def beat(self):
        try:
            while not self.closed:
                with self.lock:
                    self.sock.sendall(struct.pack(">I", 0))
                time.sleep(1)
        except OSError:
            pass

    def _exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                raise EOFError()
            out += chunk
        return out

    def reader(self):
        try:
            while True:
                (length,) = struct.unpack(">I", self._exact(4))
                if length == 0:
                    continue  # a heartbeat
                text = self._exact(length).decode("latin-1")
                say("peer <- " + shown(text))
                with self.cond:
                    self.frames.append(text)
                    self.cond.notify_all()
        except (EOFError, OSError):
            say("link closed")
            with self.cond:
                self.closed = True
                self.cond.notify_all()

    def wait_for(self, text, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while text not in self.frames:
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    return False
                self.cond.wait(left)
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("--user", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--stream", type=int, default=2)
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()
    try:
        link = Link(args.address, args.timeout)
    except OSError as error:
        say("cannot connect: %s" % error)
        return 2
    threading.Thread(target=link.reader, daemon=True).start()
    threading.Thread(target=link.beat, daemon=True).start()
    link.send("HELLO " + args.user)
    if not link.wait_for("CREATED " + args.app, args.timeout):
        say("the other side never created " + args.app)
        return 2
    link.send("CREATED " + args.app)
    link.send("OPEN %s %d" % (args.app, args.stream))
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "write" and len(words) == 2:
            link.send("WRITE %s %d %s" % (args.app, args.stream, "0" * int(words[1])))
        elif words[0] == "quit":
            break
        else:
            say("unknown command: " + line.strip())
    link.sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
