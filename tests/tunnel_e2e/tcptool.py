#!/usr/bin/env python3
"""The Linux-side ends of a tunnelled TCP connection, for the end-to-end
tests, the demonstration and the benchmark.

  tcptool.py serve PORT [options]     accept one connection on 127.0.0.1:PORT
  tcptool.py connect PORT [options]   connect to 127.0.0.1:PORT (or --host)
  tcptool.py forward PORT --to HOST:PORT --bind ADDRESS
                                      relay every connection made to
                                      ADDRESS:PORT to HOST:PORT, both ways,
                                      until killed
  tcptool.py flood PORT [--ready FILE] [--timeout S]
                                      accept every connection on
                                      127.0.0.1:PORT; each gets the line
                                      "conn=N" (N counts from 1) and then
                                      bytes of its own as fast as it takes
                                      them, until it fails or --timeout
                                      passes; flood_bytes(N, LENGTH) gives
                                      the first LENGTH bytes connection N
                                      gets

Options (both):
  --host ADDRESS     connect: the address to connect to (default 127.0.0.1)
  --send FILE        send the file's bytes (in a thread, while receiving)
  --expect N         receive until N bytes have come, then close
  --out FILE         write what was received to FILE
  --chunk N          receive at most N bytes per read (default 65536)
  --delay MS         pause MS milliseconds after each read (a slow reader)
  --pause MS         read nothing for MS milliseconds after connecting
  --hold-until FILE  read nothing after connecting until FILE exists
  --rcvbuf N         socket receive buffer size
  --mss N            largest TCP segment (default 1460, as on Ethernet). With
                     the loopback's own 64 KB segments, a receiver that
                     reads in small steps (the relay reads 10240 bytes a
                     pass) drops segments now and then or holds back its
                     window updates, and the sender stalls for a while
  --ready FILE       serve: write "ready" to FILE once listening
  --timeout S        give up after S seconds (default 120)
  --echo             serve: send back everything received, until EOF
  --first-byte-ms F  connect: send one byte, write to F the milliseconds from
                     the start of the connect until it comes back (an echo
                     server behind the tunnel)
  --abort-on F       connect: as soon as file F exists, close the connection
                     abruptly (a reset, as a viewer that is killed) and end
                     with status 0
  --reconnect-ms MS  with --abort-on: MS milliseconds after the reset,
                     connect again (a new viewer) and receive, at full speed,
                     --then-expect bytes into --out; status as for --expect
  --then-expect N    what the new viewer must receive (default 65536)

Prints one line "tcptool: received=N eof=0|1 sent=N seconds=S span=S" at
the end; span is the time from the first to the last byte received.
Exit status: 0 when --expect was met (or not given), 3 when the connection
ended early, 4 on time-out, 2 on a usage or connection error.
"""
import argparse
import os
import random
import select
import socket
import struct
import sys
import threading
import time


def parse():
    p = argparse.ArgumentParser()
    p.add_argument("role", choices=["serve", "connect", "forward", "flood"])
    p.add_argument("--to")
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("port", type=int)
    p.add_argument("--send")
    p.add_argument("--expect", type=int)
    p.add_argument("--out")
    p.add_argument("--chunk", type=int, default=65536)
    p.add_argument("--delay", type=float, default=0.0)
    p.add_argument("--pause", type=float, default=0.0)
    p.add_argument("--hold-until")
    p.add_argument("--rcvbuf", type=int)
    p.add_argument("--mss", type=int, default=1460)
    p.add_argument("--ready")
    p.add_argument("--timeout", type=float, default=120.0)
    p.add_argument("--echo", action="store_true")
    p.add_argument("--first-byte-ms")
    p.add_argument("--abort-on")
    p.add_argument("--reconnect-ms", type=float)
    p.add_argument("--then-expect", type=int, default=65536)
    return p.parse_args()


def open_socket(args, deadline):
    if args.role == "serve":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if args.mss:
            listener.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, args.mss)
        if args.rcvbuf:
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, args.rcvbuf)
        listener.bind(("127.0.0.1", args.port))
        listener.listen(1)
        if args.ready:
            with open(args.ready, "w") as f:
                f.write("ready\n")
        listener.settimeout(max(0.1, deadline - time.time()))
        conn, _ = listener.accept()
        listener.close()
        return conn
    conn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if args.mss:
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, args.mss)
    if args.rcvbuf:
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, args.rcvbuf)
    conn.settimeout(max(0.1, deadline - time.time()))
    conn.connect((args.host, args.port))
    return conn


def pipe(source, target):
    try:
        while True:
            block = source.recv(65536)
            if not block:
                break
            target.sendall(block)
    except OSError:
        pass
    for s in (source, target):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def forward(args):
    host, port = args.to.rsplit(":", 1)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.bind, args.port))
    listener.listen(4)
    if args.ready:
        with open(args.ready, "w") as f:
            f.write("ready\n")
    while True:
        conn, _ = listener.accept()
        try:
            out = socket.create_connection((host, int(port)))
        except OSError:
            conn.close()
            continue
        for s in (conn, out):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=pipe, args=(conn, out), daemon=True).start()
        threading.Thread(target=pipe, args=(out, conn), daemon=True).start()


def flood_block(number):
    """The 64 KB that connection number N of flood sends over and over: a
    pattern of its own, so that bytes of another connection never match."""
    return random.Random(number).randbytes(65536)


def flood_bytes(number, length):
    """The first length bytes that flood sends on connection number N."""
    head = b"conn=%d\n" % number
    block = flood_block(number)
    return (head + block * (length // len(block) + 1))[:length]


def flood(args):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(8)
    if args.ready:
        with open(args.ready, "w") as f:
            f.write("ready\n")
    count = [0]

    def feed(conn, number):
        block = flood_block(number)
        try:
            conn.sendall(b"conn=%d\n" % number)
            while True:
                conn.sendall(block)
        except OSError:
            pass
        conn.close()

    listener.settimeout(args.timeout)
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            break
        count[0] += 1
        print("tcptool: connection %d" % count[0], flush=True)
        threading.Thread(target=feed, args=(conn, count[0]), daemon=True).start()


def abort(conn):
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def reconnect(args, deadline):
    if args.reconnect_ms:
        time.sleep(args.reconnect_ms / 1000.0)
    try:
        conn = socket.create_connection(("127.0.0.1", args.port), timeout=max(0.1, deadline - time.time()))
    except OSError as e:
        print("tcptool: reconnect failed: %s" % e, flush=True)
        return 2
    received = bytearray()
    eof = False
    while len(received) < args.then_expect:
        remaining = deadline - time.time()
        if remaining <= 0:
            break
        readable, _, _ = select.select([conn], [], [], min(remaining, 1.0))
        if not readable:
            continue
        try:
            block = conn.recv(args.then_expect - len(received))
        except OSError:
            block = b""
        if not block:
            eof = True
            break
        received += block
    conn.close()
    if args.out:
        with open(args.out, "wb") as f:
            f.write(received)
    print("tcptool: new viewer received=%d eof=%d" % (len(received), 1 if eof else 0), flush=True)
    if len(received) < args.then_expect:
        return 3 if eof else 4
    return 0


def main():
    args = parse()
    if args.role == "forward":
        forward(args)
        return 0
    if args.role == "flood":
        flood(args)
        return 0
    start = time.time()
    deadline = start + args.timeout
    try:
        conn = open_socket(args, deadline)
    except OSError as e:
        print("tcptool: %s failed: %s" % (args.role, e), flush=True)
        return 2
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    conn.settimeout(None)

    if args.first_byte_ms:
        conn.settimeout(max(0.1, deadline - time.time()))
        t0 = start   # from before the connect
        try:
            conn.sendall(b"!")
            got = conn.recv(1)
        except OSError:
            got = b""
        ms = (time.time() - t0) * 1000.0
        conn.close()
        if got != b"!":
            print("tcptool: no echo", flush=True)
            return 3
        with open(args.first_byte_ms, "w") as f:
            f.write("%.1f\n" % ms)
        print("tcptool: first byte back after %.1f ms" % ms, flush=True)
        return 0

    sent = [0]
    send_error = [None]

    def sender():
        try:
            with open(args.send, "rb") as f:
                while True:
                    block = f.read(65536)
                    if not block:
                        break
                    conn.sendall(block)
                    sent[0] += len(block)
        except OSError as e:
            send_error[0] = e

    thread = None
    if args.send:
        thread = threading.Thread(target=sender, daemon=True)
        thread.start()

    def abort_asked():
        return args.abort_on is not None and os.path.exists(args.abort_on)

    pause_end = time.time() + args.pause / 1000.0
    while time.time() < pause_end and not abort_asked():
        time.sleep(min(0.02, max(0.0, pause_end - time.time())))
    while args.hold_until and not os.path.exists(args.hold_until) and time.time() < deadline:
        time.sleep(0.02)
    received = bytearray()
    first_at = last_at = None
    eof = False
    timed_out = False
    while args.expect is None or len(received) < args.expect:
        if abort_asked():
            abort(conn)
            print("tcptool: aborted after received=%d" % len(received), flush=True)
            if args.reconnect_ms is not None:
                return reconnect(args, deadline)
            return 0
        remaining = deadline - time.time()
        if remaining <= 0:
            timed_out = True
            break
        # Waits with select: a socket time-out would also cut short the
        # sender thread's sendall, which may rightly block for a while.
        readable, _, _ = select.select([conn], [], [], min(remaining, 0.02 if args.abort_on else 1.0))
        if not readable:
            continue
        try:
            want = args.chunk
            if args.expect is not None:
                want = min(want, args.expect - len(received))
            block = conn.recv(want)
        except OSError:
            eof = True
            break
        if not block:
            eof = True
            break
        received += block
        last_at = time.time()
        if first_at is None:
            first_at = last_at
        if args.echo:
            try:
                conn.sendall(block)
                sent[0] += len(block)
            except OSError:
                eof = True
                break
        if args.delay:
            time.sleep(args.delay / 1000.0)

    if thread is not None:
        thread.join(max(0.1, deadline - time.time()))
        if thread.is_alive():
            timed_out = True
    if args.out:
        with open(args.out, "wb") as f:
            f.write(received)
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    conn.close()
    span = (last_at - first_at) if first_at is not None else 0.0
    print("tcptool: received=%d eof=%d sent=%d seconds=%.2f span=%.3f" %
          (len(received), 1 if eof else 0, sent[0], time.time() - start, span), flush=True)
    if timed_out:
        return 4
    if args.expect is not None and len(received) < args.expect:
        return 3
    if send_error[0] is not None:
        return 3
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        # Ctrl-C: the script that started this one says so.
        sys.exit(130)
