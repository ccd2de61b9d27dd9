#!/usr/bin/python3
"""Helpers for bench/run.sh: timing probes that need finer clocks or raw
sockets than a shell offers, and the table. Standard library only, so Debian's
/usr/bin/python3 runs it with nothing installed."""

import argparse
import json
import re
import signal
import socket
import statistics
import subprocess
import sys
import time

HOST = "127.0.0.1"


def free_port():
    # The kernel picks a free port; closing it leaves a tiny race that a
    # benchmark on a quiet loopback can live with.
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def connects(port):
    try:
        with socket.create_connection((HOST, port), timeout=0.5):
            return True
    except OSError:
        return False


def get(port, path, timeout=30.0):
    """One request on a fresh connection; returns (status, body bytes,
    seconds to the first byte, seconds to the last byte)."""
    req = f"GET {path} HTTP/1.1\r\nHost: {HOST}\r\nConnection: close\r\n\r\n".encode()
    buf = bytearray(1 << 20)  # large reads keep the client from being the bottleneck
    view = memoryview(buf)
    head = bytearray()
    in_body = False
    body = 0
    first = None
    with socket.create_connection((HOST, port), timeout=timeout) as s:
        t0 = time.perf_counter()
        s.sendall(req)
        while True:
            n = s.recv_into(buf)
            if n == 0:
                break
            if first is None:
                first = time.perf_counter() - t0
            if not in_body:
                head += view[:n]
                cut = head.find(b"\r\n\r\n")
                if cut >= 0:
                    in_body = True
                    body = len(head) - cut - 4
                    head = head[:cut]
            else:
                body += n
        total = time.perf_counter() - t0
    status = int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/") else 0
    m = re.search(rb"(?im)^content-length:\s*(\d+)", bytes(head))
    if m and int(m.group(1)) != body:
        raise SystemExit(f"short body on port {port}: {body} of {int(m.group(1))} bytes")
    return status, body, first or total, total


def cmd_freeport(_):
    print(free_port())


def cmd_wait_port(a):
    deadline = time.monotonic() + a.timeout
    while time.monotonic() < deadline:
        if connects(a.port):
            return
        time.sleep(0.005)
    raise SystemExit(f"port {a.port} did not accept within {a.timeout} s")


def cmd_download(a):
    """Downloads a file `runs` times; prints the median throughput in MB/s
    (10^6 bytes) and median time to first byte in ms."""
    speeds, ttfbs = [], []
    for _ in range(a.runs):
        status, body, first, total = get(a.port, a.path)
        if status != 200 or body != a.size:
            raise SystemExit(f"port {a.port}: status {status}, {body} bytes, wanted {a.size}")
        speeds.append(body / total / 1e6)
        ttfbs.append(first * 1000)
    print(json.dumps({"mbps": statistics.median(speeds), "ttfb_ms": statistics.median(ttfbs),
                      "all_mbps": [round(x) for x in speeds]}))


def curl_times(url, runs, var="time_total"):
    """Runs curl `runs` times; returns one -w variable of each, in ms, sorted."""
    values = []
    for _ in range(runs):
        out = subprocess.run(
            ["curl", "-s", "-o", "/dev/null", "--max-time", "30", "-H", f"Host: {HOST}",
             "-w", "%{http_code} %{" + var + "}", url],
            capture_output=True, text=True, timeout=40, check=True).stdout.split()
        if out[0] != "200":
            raise SystemExit(f"{url}: HTTP {out[0]}")
        values.append(float(out[1]) * 1000)
    return sorted(values)


def p90(values):
    return values[int(0.9 * (len(values) - 1))]


def cmd_curl_times(a):
    """Prints the median, 90th percentile and maximum of curl's -w variable."""
    v = curl_times(a.url, a.runs, a.var)
    print(json.dumps({"median_ms": statistics.median(v), "p90_ms": p90(v), "max_ms": v[-1]}))


def open_idle(port, count):
    socks = [socket.create_connection((HOST, port), timeout=30) for _ in range(count)]
    time.sleep(0.3)  # lets the server accept them before anything is timed
    return socks


def count_open(socks):
    """How many of the connections the server has not closed; closes them all."""
    still_open = 0
    for s in socks:
        s.setblocking(False)
        try:
            still_open += s.recv(1, socket.MSG_PEEK) != b""
        except BlockingIOError:
            still_open += 1
        except OSError:
            pass
        s.close()
    return still_open


def cmd_idle_latency(a):
    """Rounds of: `runs` curl requests for the page alone, then `runs` more
    with `count` fresh idle connections open. Alternating keeps drift from
    looking like an effect of the idle peers. Prints per-round medians."""
    url = f"http://{HOST}:{a.port}/"
    out = {"noidle": [], "idle": [], "idle_p90": [], "still_open": []}
    for _ in range(a.rounds):
        out["noidle"].append(statistics.median(curl_times(url, a.runs)))
        socks = open_idle(a.port, a.count)
        v = curl_times(url, a.runs)
        out["still_open"].append(count_open(socks))
        out["idle"].append(statistics.median(v))
        out["idle_p90"].append(p90(v))
        time.sleep(0.2)
    print(json.dumps(out))


def cmd_hold_idle(a):
    """Opens `count` connections that never send a byte, says "ready" once
    all are connected, and keeps them until SIGTERM or `seconds` pass. Then
    writes to `report` how many the server had not closed."""
    stop = False

    def on_term(*_):
        nonlocal stop
        stop = True

    signal.signal(signal.SIGTERM, on_term)
    socks = open_idle(a.port, a.count)
    print("ready", flush=True)
    deadline = time.monotonic() + a.seconds
    while not stop and time.monotonic() < deadline:
        time.sleep(0.05)
    n = count_open(socks)
    with open(a.report, "w") as f:
        f.write(f"{n}\n")


def cmd_startup(a):
    """Starts the server command `runs` times (each on a fresh port) and
    times, from just before the spawn: the banner line on stdout (if
    --banner), the first accepted connection, and the first full answer to
    GET /. Prints medians in ms. Each started process is killed by its id."""
    banner, accept, answer = [], [], []
    for _ in range(a.runs):
        port = free_port()
        if a.template:
            with open(a.template) as t, open(a.config, "w") as c:
                c.write(t.read().replace("{port}", str(port)))
        argv = [x.replace("{port}", str(port)) for x in a.command]
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, stdout=subprocess.PIPE if a.banner else subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, cwd=a.cwd)
        try:
            if a.banner:
                line = p.stdout.readline()  # bounded by the caller's timeout
                banner.append((time.perf_counter() - t0) * 1000)
                if b"127.0.0.1" not in line:
                    raise SystemExit(f"unexpected banner: {line!r}")
            deadline = time.monotonic() + 10
            while True:
                try:
                    socket.create_connection((HOST, port), timeout=1).close()
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise SystemExit(f"{argv[0]} never accepted on {port}")
                    time.sleep(0.0002)
            accept.append((time.perf_counter() - t0) * 1000)
            status, _, _, _ = get(port, "/", timeout=10)
            answer.append((time.perf_counter() - t0) * 1000)
            if status != 200:
                raise SystemExit(f"{argv[0]}: GET / gave {status}")
        finally:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(5)
        time.sleep(0.1)
    out = {"accept_ms": statistics.median(accept), "answer_ms": statistics.median(answer)}
    if banner:
        out["banner_ms"] = statistics.median(banner)
    print(json.dumps(out))


def parse_wrk(text):
    """Requests/s, p99 latency in ms and error counts from `wrk --latency`."""
    rps = float(re.search(r"Requests/sec:\s*([\d.]+)", text).group(1))
    m = re.search(r"^\s*99(?:\.000)?%\s+([\d.]+)(us|ms|s)\b", text, re.M)
    p99 = float(m.group(1)) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[m.group(2)]
    errors = 0
    e = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
    if e:
        errors += sum(int(x) for x in e.groups())
    n = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    if n:
        errors += int(n.group(1))
    total = int(re.search(r"(\d+) requests in", text).group(1))
    return {"rps": rps, "p99_ms": p99, "errors": errors, "requests": total}


def cmd_wrk(a):
    print(json.dumps(parse_wrk(open(a.file).read())))


# ---- the table -------------------------------------------------------------

def load(path):
    """key, server -> the median of the values put for them; for counts of
    trouble, the worst round instead."""
    values = {}
    with open(path) as f:
        for line in f:
            key, server, value = line.rstrip("\n").split("\t")
            values.setdefault((key, server), []).append(float(value))
    pick = lambda k: (min if k == "idle_open" else  # noqa: E731
                      max if k.startswith(("page_err_", "page_ovf_")) else statistics.median)
    return {k: pick(k[0])(v) for k, v in values.items()}


def fmt(v, unit):
    if v is None:
        return "-"
    if unit in ("req/s", "MB/s", "KiB", "count", "%"):
        return f"{v:,.0f}"
    return f"{v:.2f}" if v < 100 else f"{v:,.0f}"


def cmd_table(a):
    d = load(a.results)
    at_least = lambda factor: lambda o, n: o >= factor * n  # noqa: E731
    # label, unit, key, target, check(ours, nginx) or a named check, nginx key
    rows = []
    for c in (1, 16, 64):
        rows += [
            (f"page, {c} conn: requests/s", "req/s", f"page_rps_{c}", ">= 1.2x nginx", at_least(1.2)),
            (f"page, {c} conn: p99 latency", "ms", f"page_p99_{c}", "", None),
            (f"page, {c} conn: server CPU (% of a core)", "%", f"page_cpu_{c}", "", None),
            (f"page, {c} conn: errors, worst round", "count", f"page_err_{c}", "", None),
            (f"page, {c} conn: listen queue overflows, worst round", "count", f"page_ovf_{c}", "", None),
        ]
    rows += [
        ("page latency, no idle peers (curl)", "ms", "lat_noidle", "", None),
        ("page latency, 100 idle peers (curl)", "ms", "lat_idle", "not above no-idle", "idle"),
        ("page latency, 100 idle peers (curl, p90)", "ms", "lat_idle_p90", "", None),
        ("idle peers the server left open (of 100), worst", "count", "idle_open", "", None),
    ]
    for c in (1, 16):
        rows += [
            (f"page, {c} conn, no idle peers: requests/s", "req/s", f"noidle_rps_{c}", "", None),
            (f"page, {c} conn, 100 idle peers: requests/s", "req/s", f"idle_rps_{c}",
             "not below no-idle", f"idle_rps_{c}"),
        ]
    for size in (10, 100):
        rows += [
            (f"{size} MB file: throughput", "MB/s", f"file{size}_mbps", ">= 1.0x nginx", at_least(1.0)),
            (f"{size} MB file: throughput, nginx column sendfile off", "MB/s", f"file{size}_mbps", "",
             None, "nginx-nosf"),
            (f"{size} MB file: peak RSS at start (VmHWM)", "KiB", f"file{size}_hwm_start", "", None),
            (f"{size} MB file: peak RSS after downloads", "KiB", f"file{size}_hwm",
             "< 4 MiB" if size == 100 else "", (lambda o, n: o < 4096) if size == 100 else None),
        ]
    rows += [
        ("100 MB file: time to first byte (curl)", "ms", "ttfb100", "", None),
        ("start -> banner on stdout", "ms", "start_banner", "", None),
        ("start -> port accepts", "ms", "start_accept", "", None),
        ("start -> first page answered", "ms", "start_answer", "", None),
    ]

    head = ["measure", "unit", "ferrovane", "nginx", "python", "ours/nginx", "python/nginx",
            "target", "ours"]
    out = []
    for row in rows:
        label, unit, key, target, check = row[:5]
        nginx_name = row[5] if len(row) > 5 else "nginx"
        o, n, p = d.get((key, "ferrovane")), d.get((key, nginx_name)), d.get((key, "python"))
        ratio = lambda x: f"{x / n:.2f}x" if x is not None and n else "-"  # noqa: E731
        verdict = ""
        if check == "idle":
            base = d.get(("lat_noidle", "ferrovane"))
            if o is not None and base:
                # 10 % of slack for a noisy machine
                verdict = f"{'met' if o <= base * 1.1 else 'MISSED'} ({o / base:.2f}x own)"
        elif isinstance(check, str) and check.startswith("idle_rps_"):
            base = d.get(("no" + check, "ferrovane"))
            if o is not None and base:  # 10 % of slack, as above
                verdict = f"{'met' if o >= base * 0.9 else 'MISSED'} ({o / base:.2f}x own)"
        elif check and o is not None and n is not None:
            verdict = "met" if check(o, n) else "MISSED"
        out.append([label, unit, fmt(o, unit), fmt(n, unit), fmt(p, unit), ratio(o), ratio(p),
                    target, verdict])
    widths = [max(len(r[i]) for r in out + [head]) for i in range(len(head))]
    line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"  # noqa: E731
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in out:
        print(line(r))


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    sub.add_parser("freeport").set_defaults(f=cmd_freeport)
    s = sub.add_parser("wait-port")
    s.add_argument("port", type=int)
    s.add_argument("--timeout", type=float, default=10)
    s.set_defaults(f=cmd_wait_port)
    s = sub.add_parser("download")
    s.add_argument("port", type=int)
    s.add_argument("path")
    s.add_argument("--size", type=int, required=True)
    s.add_argument("--runs", type=int, default=3)
    s.set_defaults(f=cmd_download)
    s = sub.add_parser("curl-times")
    s.add_argument("url")
    s.add_argument("--var", default="time_total")
    s.add_argument("--runs", type=int, default=21)
    s.set_defaults(f=cmd_curl_times)
    s = sub.add_parser("idle-latency")
    s.add_argument("port", type=int)
    s.add_argument("--count", type=int, default=100)
    s.add_argument("--runs", type=int, default=21)
    s.add_argument("--rounds", type=int, default=3)
    s.set_defaults(f=cmd_idle_latency)
    s = sub.add_parser("hold-idle")
    s.add_argument("port", type=int)
    s.add_argument("--count", type=int, default=100)
    s.add_argument("--seconds", type=float, default=60)
    s.add_argument("--report", required=True)
    s.set_defaults(f=cmd_hold_idle)
    s = sub.add_parser("startup")
    s.add_argument("--runs", type=int, default=5)
    s.add_argument("--banner", action="store_true")
    s.add_argument("--template")
    s.add_argument("--config")
    s.add_argument("--cwd")
    s.add_argument("command", nargs="+")
    s.set_defaults(f=cmd_startup)
    s = sub.add_parser("wrk")
    s.add_argument("file")
    s.set_defaults(f=cmd_wrk)
    s = sub.add_parser("table")
    s.add_argument("results")
    s.set_defaults(f=cmd_table)
    a = ap.parse_args()
    a.f(a)


if __name__ == "__main__":
    main()
