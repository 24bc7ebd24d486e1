#!/usr/bin/env python3
"""Helpers of scripts/bench.sh.

  benchtool.py stamp OUT WRITES       copies the stand-in's trace from
                                      standard input to OUT and, for each
                                      WRITE the program gave its stand-in,
                                      writes "time bytes kind" to WRITES
  benchtool.py writes WRITES FROM TO  what one copy wrote between two times:
                                      its ticks as its stand-in saw them
  benchtool.py echo-serve PORT --ready F [--timeout S]
  benchtool.py echo-client PORT --count N --out F [--timeout S]
                                      echo round trips on one connection
  benchtool.py stats FILE             median and maximum of the numbers in FILE
  benchtool.py host-ticks DIR         the host row's tick counters per direction
  benchtool.py host-connects DIR N    the host row's connects taken apart
"""
import os
import random
import socket
import statistics
import sys
import time

TICK_MS = 20.0          # the tunnel's stream tick
FULL_PACKET = 10240     # payload of a full data packet
ECHO_SIZE = 32          # bytes of one echo message
ECHO_HOLD_MS = TICK_MS  # the echo server holds each message up to one tick


def stamp(out_path, writes_path):
    """The stand-in flushes each trace line, so the time a line is read here
    is the time the program's command reached its stand-in (the program's
    tick sends the WRITE and waits in SendMessage until it is taken)."""
    marker = b" <- ALTER APPLICATION "
    rest = b""
    with open(out_path, "ab", buffering=0) as out, open(writes_path, "a", buffering=1) as writes:
        while True:
            block = os.read(0, 65536)
            now = time.time()
            if not block:
                break
            out.write(block)
            lines = (rest + block).split(b"\n")
            rest = lines.pop()
            for line in lines:
                at = line.find(marker)
                if at < 0:
                    continue
                words = line[at + len(marker):].split(b" ", 3)
                if len(words) < 4 or words[1] != b"WRITE":
                    continue
                header = words[3][:80]
                try:
                    size = int(header[6:8] + header[4:6], 16)    # dataSize, little-endian
                    kind = int(header[22:24] + header[20:22], 16)
                except ValueError:
                    continue
                writes.write("%.6f %d %d\n" % (now, size, kind))


def writes(path, start, end):
    """Ticks of one copy during a transfer, from the data WRITEs its stand-in
    took between START and END. Each gap between two WRITEs is a whole
    number of ticks (a WRITE made up at an all-clear falls between two);
    rounding each gap to the nominal tick keeps the count right while the
    copy's real tick stays within a few per cent of 20 ms and its jitter
    under half a tick."""
    times, full = [], 0
    for line in open(path):
        t, size, kind = line.split()
        t = float(t)
        if start <= t <= end and int(kind) == 3:
            times.append(t)
            if int(size) == FULL_PACKET:
                full += 1
    gaps = [(b - a) * 1000.0 for a, b in zip(times, times[1:])]
    between = sum(int(round(g / TICK_MS)) for g in gaps)
    ticks = between + 1 if times else 0   # the first WRITE's tick too
    span = (times[-1] - times[0]) if len(times) > 1 else 0.0
    print("writes=%d" % len(times))
    print("writes_full=%d" % full)
    print("ticks=%d" % ticks)
    print("tick_rate_hz=%.2f" % (between / span if span > 0 else 0.0))
    # Writes over ticks: above 1 only by writes made up at an all-clear.
    print("tick_use=%.3f" % (full / float(ticks) if ticks else 0.0))
    print("lost_ticks=%d" % sum(max(0, int(round(g / TICK_MS)) - 1) for g in gaps))
    print("write_gap_ms_max=%.1f" % (max(gaps) if gaps else 0.0))


def echo_serve(port, ready, timeout):
    """Sends back each message after holding it a random part of a tick, and
    says in the reply how long it held it: the client takes that off, so
    the echo leaves at a random moment of the Server copy's tick whatever
    the phase between the two copies' timers."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    with open(ready, "w") as f:
        f.write("ready\n")
    listener.settimeout(timeout)
    conn, _ = listener.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    conn.settimeout(timeout)
    while True:
        message = receive(conn, ECHO_SIZE)
        if message is None:
            return 0
        came = time.monotonic()
        time.sleep(random.uniform(0.0, ECHO_HOLD_MS / 1000.0))
        held_us = int((time.monotonic() - came) * 1e6)
        conn.sendall(message[:16] + b"%016d" % held_us)


def receive(conn, size):
    data = b""
    while len(data) < size:
        block = conn.recv(size - len(data))
        if not block:
            return None
        data += block
    return data


def echo_client(port, count, out, timeout):
    """One message at a time, each after a random pause of up to a tick, so
    that it reaches the Client copy at a random moment of its tick."""
    conn = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    results = []
    for n in range(count + 1):
        time.sleep(random.uniform(0.0, TICK_MS / 1000.0))
        message = b"%016d" % n + b"." * (ECHO_SIZE - 16)
        sent = time.monotonic()
        conn.sendall(message)
        reply = receive(conn, ECHO_SIZE)
        back = time.monotonic()
        if reply is None or reply[:16] != message[:16]:
            print("benchtool: echo %d lost or wrong" % n, file=sys.stderr)
            return 3
        if n > 0:   # the first one only opens the way
            results.append((back - sent) * 1000.0 - int(reply[16:]) / 1000.0)
    conn.close()
    with open(out, "w") as f:
        f.write("".join("%.1f\n" % r for r in results))
    return 0


def stats(path):
    values = [float(v) for v in open(path).read().split()]
    print("%.1f %.1f" % (statistics.median(values), max(values)))


def host_ticks(folder):
    """Lost ticks per direction from the host's counters: the sending copy's
    ticks between two snapshots and the receiving copy's held READs."""
    def read(name):
        text = open(os.path.join(folder, name)).read().split()
        return {k: int(v) for k, v in (w.split("=") for w in text)}

    def delta(pc, a, b):
        x, y = read("ticks%d_%s" % (a, pc)), read("ticks%d_%s" % (b, pc))
        return {k: y[k] - x[k] for k in x}

    phases = [("c2s", 0, 1, "b", "a"), ("s2c", 1, 2, "a", "b"),
              ("both_c2s", 2, 3, "b", "a"), ("both_s2c", 2, 3, "a", "b")]
    for name, a, b, sender, receiver in phases:
        s, r = delta(sender, a, b), delta(receiver, a, b)
        print("ticks_%s=%d" % (name, s["stream"]))
        print("ticks_%s_full=%d" % (name, s["full"]))
        # Share of the sender's ticks (while its connection lived) that
        # carried a full packet: the ratios also fall when a loaded machine
        # makes the ticks themselves come late, this one only when ticks
        # are lost.
        print("tick_use_%s=%.3f" % (name, float(s["full"]) / max(1, s["stream"])))
        # A tick that found no all-clear is lost unless it was made up when
        # the all-clear came.
        print("lost_%s_no_all_clear=%d" % (name, s["no_all_clear"] - s["caught_up"]))
        print("made_up_%s_at_all_clear=%d" % (name, s["caught_up"]))
        print("lost_%s_queue_empty=%d" % (name, s["queue_empty"]))
        print("lost_%s_short_packet=%d" % (name, s["partial"]))
        print("lost_%s_control=%d" % (name, s["control"]))
        print("lost_%s_other=%d" % (name, s["other"]))
        print("lost_%s_read_held_by_receiver=%d" % (name, r["read_held"]))


def host_connects(folder, n):
    """Where the slowest connects' time went (milliseconds from the viewer's
    accept on the Client copy b to each step; hop = stand-in to stand-in,
    including the READ that takes the text)."""
    def marks(path):
        words = open(path).read().split()[2:]
        return {k: float(v) for k, v in (w.split("=") for w in words)}

    rows = []
    for i in range(1, n + 1):
        try:
            a = marks(os.path.join(folder, "timing_a.%d" % i))
            b = marks(os.path.join(folder, "timing_b.%d" % i))
            first = float(open(os.path.join(folder, "first.%d" % i)).read())
        except (OSError, ValueError):
            continue
        steps = [
            ("accept_to_request_written", b["begun"], b["request_written"]),
            ("request_hop", b["request_written"], a["begun"]),
            ("target_connect", a["begun"], a["connected"]),
            ("reply_written", a["connected"], a["reply_written"]),
            ("reply_hop", a["reply_written"], b["reply_read"]),
            ("relay_start", b["reply_read"], b["relaying"]),
            ("first_byte_written", max(b["relaying"], b["first_to_peer"]), b["first_written"]),
            ("first_byte_hop_to_target", b["first_written"], a["first_from_peer"]),
            ("echo_written", a["first_from_peer"], a["first_written"]),
            ("echo_hop_to_viewer", a["first_written"], b["first_from_peer"]),
        ]
        setup = b["relaying"] - b["begun"]
        hops = (a["begun"] - b["request_written"]) + (b["reply_read"] - a["reply_written"])
        rows.append((first, i, setup, hops, steps))
    setups = sorted(r[2] for r in rows)
    overheads = sorted(r[2] - r[3] for r in rows)
    if rows:
        print("connect_setup_ms=%.1f" % setups[(len(setups) - 1) // 2])
        print("connect_setup_ms_max=%.1f" % setups[-1])
        print("connect_setup_beyond_two_hops_ms=%.1f" % overheads[(len(overheads) - 1) // 2])
        print("connect_setup_beyond_two_hops_ms_max=%.1f" % overheads[-1])
    for first, i, setup, hops, steps in sorted(rows, reverse=True)[:3]:
        parts = " ".join("%s=%.1f" % (name, y - x) for name, x, y in steps)
        print("slow_connect_%d=first_byte=%.1f setup=%.1f two_hops=%.1f %s" % (i, first, setup, hops, parts))


def option(args, name, default=None):
    return args[args.index(name) + 1] if name in args else default


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "stamp":
        stamp(args[0], args[1])
    elif command == "writes":
        writes(args[0], float(args[1]), float(args[2]))
    elif command == "echo-serve":
        return echo_serve(int(args[0]), option(args, "--ready"), float(option(args, "--timeout", 120)))
    elif command == "echo-client":
        return echo_client(int(args[0]), int(option(args, "--count")), option(args, "--out"),
                           float(option(args, "--timeout", 120)))
    elif command == "stats":
        stats(args[0])
    elif command == "host-ticks":
        host_ticks(args[0])
    elif command == "host-connects":
        host_connects(args[0], int(args[1]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except KeyboardInterrupt:
        # Ctrl-C: the script that started this one says so.
        sys.exit(130)
