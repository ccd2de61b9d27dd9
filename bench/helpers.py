#!/usr/bin/python3
"""Helpers for bench/run.sh: timing probes that need finer clocks or raw
sockets than a shell offers, and the table. Standard library only, so Debian's
/usr/bin/python3 runs it with nothing installed."""

import argparse
import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import time
from typing import Callable, NamedTuple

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


def get(port, path, timeout=30.0, on_first=None, connect=None):
    """One request on a fresh connection; returns (status, body bytes,
    seconds to the first byte, seconds to the last byte), both from the
    sending of the request. `on_first` is called once the first byte has
    come; `connect`, a list, gets the seconds the connect took."""
    req = f"GET {path} HTTP/1.1\r\nHost: {HOST}\r\nConnection: close\r\n\r\n".encode()
    buf = bytearray(1 << 20)  # large reads keep the client from being the bottleneck
    view = memoryview(buf)
    head = bytearray()
    in_body = False
    body = 0
    first = None
    tc = time.perf_counter()
    with socket.create_connection((HOST, port), timeout=timeout) as s:
        t0 = time.perf_counter()
        if connect is not None:
            connect.append(t0 - tc)
        s.sendall(req)
        while True:
            n = s.recv_into(buf)
            if n == 0:
                break
            if first is None:
                first = time.perf_counter() - t0
                if on_first:
                    on_first()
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


def cmd_cpus(_):
    """Splits the CPUs this process may use: prints the one for the server
    under test and a list for the clients (at most four), as taskset takes
    them. With a single CPU both share it."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) == 1:
        print(cpus[0], cpus[0])
        return
    # CPU 0 takes most of the machine's interrupts; keep the server off it.
    server = cpus[1] if len(cpus) >= 3 else cpus[0]
    clients = [c for c in cpus if c != server and (len(cpus) < 3 or c != cpus[0])][:4]
    print(server, ",".join(map(str, clients)))


def cmd_wait_port(a):
    deadline = time.monotonic() + a.timeout
    while time.monotonic() < deadline:
        if connects(a.port):
            return
        time.sleep(0.005)
    raise SystemExit(f"port {a.port} did not accept within {a.timeout} s")


def cmd_download(a):
    """Downloads a file `runs` times; prints the median throughput in MB/s
    (10^6 bytes) timed from the connect and from the request, and the median
    time to first byte in ms (from the request). From the connect is what a
    client waits for, and it charges every server for setting up the
    connection: a server that defers the accept until the request has come
    does that work after the request has gone, not during the connect."""
    speeds, from_request, ttfbs = [], [], []
    say = (lambda: print("started", flush=True)) if a.started else None
    for _ in range(a.runs):
        connect = []
        status, body, first, total = get(a.port, a.path, on_first=say, connect=connect)
        say = None
        if status != 200 or body != a.size:
            raise SystemExit(f"port {a.port}: status {status}, {body} bytes, wanted {a.size}")
        speeds.append(body / (connect[0] + total) / 1e6)
        from_request.append(body / total / 1e6)
        ttfbs.append(first * 1000)
    print(json.dumps({"mbps": statistics.median(speeds), "mbps_from_request": statistics.median(from_request),
                      "ttfb_ms": statistics.median(ttfbs), "all_mbps": [round(x) for x in speeds]}))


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


def cmd_page_during_download(a):
    """Rounds of: `alone` page requests, then one download of the large file
    in a child process and, from its first byte to its last, page requests
    one after the other. Prints per-round median, p99 and maximum latency of
    the page (ms) alone and during the download, and how many were made."""
    out = {"alone": [], "median": [], "p99": [], "max": [], "count": []}
    for _ in range(a.runs):
        alone = sorted(get(a.port, "/")[3] * 1000 for _ in range(a.alone))
        out["alone"].append(statistics.median(alone))
        child = subprocess.Popen(
            [sys.executable, __file__, "download", str(a.port), a.path, "--size", str(a.size),
             "--runs", "1", "--started"], stdout=subprocess.PIPE, text=True)
        try:
            if child.stdout.readline().strip() != "started":
                raise SystemExit(f"port {a.port}: the download did not start")
            v = []
            while child.poll() is None:
                status, body, _, total = get(a.port, "/")
                if status != 200 or body == 0:
                    raise SystemExit(f"port {a.port}: page gave {status}, {body} bytes")
                v.append(total * 1000)
        finally:
            if child.poll() is None:
                child.kill()
            child.wait(10)
        if child.returncode != 0 or not v:
            raise SystemExit(f"port {a.port}: download failed or too short to measure")
        # The last request may have started after the download's last byte.
        v = sorted(v)
        out["median"].append(statistics.median(v))
        out["p99"].append(v[int(0.99 * (len(v) - 1))])
        out["max"].append(v[-1])
        out["count"].append(len(v))
    print(json.dumps(out))


def cmd_download_loop(a):
    """Downloads a file again and again until `seconds` have passed; prints
    the bytes received in all."""
    end = time.monotonic() + a.seconds
    total = 0
    while time.monotonic() < end:
        status, body, _, _ = get(a.port, a.path)
        if status != 200 or body != a.size:
            raise SystemExit(f"port {a.port}: status {status}, {body} bytes, wanted {a.size}")
        total += body
    print(total)


def cmd_page_during_downloads(a):
    """`count` clients, each a process of its own, download the file again
    and again for `seconds`, more than one CPU of server can send, while page
    requests go one after the other from a CPU of their own (the first this
    process may use; the downloads get the others, so the page's client
    never waits for a CPU). Prints the median, 95th percentile and maximum
    latency of the page (ms), how many were made, and the downloads' MB/s
    together."""
    cpus = sorted(os.sched_getaffinity(0))
    page_cpus, download_cpus = (cpus[:1], cpus[1:]) if len(cpus) > 1 else (cpus, cpus)
    children = [subprocess.Popen(
        [sys.executable, __file__, "download-loop", str(a.port), a.path, "--size", str(a.size),
         "--seconds", str(a.seconds)], stdout=subprocess.PIPE, text=True,
        preexec_fn=lambda: os.sched_setaffinity(0, download_cpus)) for _ in range(a.count)]
    os.sched_setaffinity(0, page_cpus)
    try:
        time.sleep(0.3)  # every download under way
        v = []
        end = time.monotonic() + a.seconds - 0.6
        while time.monotonic() < end:
            status, body, _, total = get(a.port, "/")
            if status != 200 or body == 0:
                raise SystemExit(f"port {a.port}: page gave {status}, {body} bytes")
            v.append(total * 1000)
        received = 0
        for c in children:
            out, _ = c.communicate(timeout=a.seconds + 60)
            if c.returncode != 0:
                raise SystemExit(f"port {a.port}: a download failed")
            received += int(out)
    finally:
        for c in children:
            if c.poll() is None:
                c.kill()
                c.wait(10)
    v = sorted(v)
    print(json.dumps({"median": statistics.median(v), "p95": v[int(0.95 * (len(v) - 1))], "max": v[-1],
                      "count": len(v), "mbps": received / a.seconds / 1e6}))


def syscall_names():
    """Number -> name of this machine's system calls, from the kernel headers
    when they are there (perf's raw records carry only the number)."""
    names = {}
    for header in ("/usr/include/x86_64-linux-gnu/asm/unistd_64.h", "/usr/include/asm/unistd_64.h",
                   "/usr/include/aarch64-linux-gnu/asm/unistd.h", "/usr/include/asm-generic/unistd.h"):
        try:
            with open(header) as f:
                for m in re.finditer(r"^#define __NR_(\w+)\s+(\d+)\s*$", f.read(), re.M):
                    names.setdefault(int(m.group(2)), m.group(1))
        except OSError:
            continue
        if names:
            break
    return names


def cmd_syscalls(a):
    """System calls per request from a `perf record -e raw_syscalls:sys_enter`
    data file or a `strace -c -f` summary: the total and each call's share."""
    counts = {}
    if a.strace:
        with open(a.file) as f:
            for line in f:
                m = re.match(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)\s*$", line)
                if m and m.group(2) != "total":
                    counts[m.group(2)] = counts.get(m.group(2), 0) + int(m.group(1))
    else:
        names = syscall_names()
        text = subprocess.run(["perf", "script", "-i", a.file, "-F", "trace"], capture_output=True,
                              text=True, timeout=300, check=True).stdout
        for m in re.finditer(r"NR (\d+) ", text):
            n = int(m.group(1))
            name = names.get(n, f"NR{n}")
            counts[name] = counts.get(name, 0) + 1
    total = sum(counts.values())
    per = {k: v / a.requests for k, v in sorted(counts.items(), key=lambda kv: -kv[1])}
    print(json.dumps({"total": total / a.requests, "by_name": per}))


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
    r = parse_wrk(open(a.file).read())
    # --fields: the values alone, one line, for the shell's `read`
    print(" ".join(str(r[f]) for f in a.fields) if a.fields else json.dumps(r))


# ---- the table -------------------------------------------------------------

COLUMNS = [("ferrovane", "ours"), ("nginx", "nginx"), ("lighttpd", "lighttpd"), ("cloop", "C loop"),
           ("python", "python")]


class Target(NamedTuple):
    """A target against the other servers: check(values by server, all
    values by server) tells whether it is met."""
    text: str
    check: Callable


class OwnTarget(NamedTuple):
    """A target against our own figure of the row keyed `base`: check(ours,
    base) tells whether it is met."""
    text: str
    base: str
    check: Callable


class Row(NamedTuple):
    """One measure of the table: its label, unit and key in the results, its
    target if it has one, and the server whose values fill the nginx column."""
    label: str
    unit: str
    key: str
    target: Target | OwnTarget | None = None
    nginx: str = "nginx"


def load(path):
    """key, server -> all the values put for them, in order."""
    values = {}
    with open(path) as f:
        for line in f:
            key, server, value = line.rstrip("\n").split("\t")
            values.setdefault((key, server), []).append(float(value))
    return values


def pick(key, v):
    """What a row shows of its values: the median; for counts of trouble and
    the slowest answers, the worst round instead."""
    if key == "idle_open":
        return min(v)
    if key.startswith(("page_err_", "dl_max", "dl12_max")):
        return max(v)
    return statistics.median(v)


def fmt(v, unit):
    if v is None:
        return "-"
    if unit in ("req/s", "MB/s", "KiB", "count", "%", "us"):
        return f"{v:,.0f}"
    if unit == "calls":
        return f"{v:.1f}"
    return f"{v:.2f}" if v < 100 else f"{v:,.0f}"


def page_rows():
    """Rows of the page under wrk."""
    rows = []
    for c in (1, 4, 16, 64, 256):
        if c == 1:
            rps = Target(">= 1.1x C loop, > lighttpd, nginx",
                         lambda v, _: v["ferrovane"] >= 1.1 * v["cloop"]
                         and v["ferrovane"] > max(v["lighttpd"], v["nginx"]))
        else:
            rps = Target("> nginx, lighttpd, C loop",
                         lambda v, _: v["ferrovane"] > max(v["nginx"], v["lighttpd"], v["cloop"]))
        p99 = ovf = None
        if c >= 64:
            p99 = Target("<= 1.5x nginx", lambda v, _: v["ferrovane"] <= 1.5 * v["nginx"])
            ovf = Target("0 in every run", lambda _, all_v: max(all_v["ferrovane"]) == 0)
        rows += [
            Row(f"page, {c} conn: requests/s", "req/s", f"page_rps_{c}", rps),
            Row(f"page, {c} conn: p99 latency", "ms", f"page_p99_{c}", p99),
            Row(f"page, {c} conn: server CPU (% of a core)", "%", f"page_cpu_{c}"),
            Row(f"page, {c} conn: server CPU per answer", "us", f"page_us_{c}"),
            Row(f"page, {c} conn: errors, worst round", "count", f"page_err_{c}"),
            Row(f"page, {c} conn: listen queue overflows per run", "count", f"page_ovf_{c}", ovf),
        ]
    for c in (1, 16, 64):
        rows.append(Row(f"page, {c} conn: system calls per request", "calls", f"sys_{c}"))
    return rows


def other_rows():
    # Against our own figures without idle peers, with 10 % of slack.
    not_above = lambda base: OwnTarget("not above no-idle", base, lambda o, b: o <= b * 1.1)  # noqa: E731
    not_below = lambda base: OwnTarget("not below no-idle", base, lambda o, b: o >= b * 0.9)  # noqa: E731
    rows = [
        Row("page latency, no idle peers (curl)", "ms", "lat_noidle"),
        Row("page latency, 100 idle peers (curl)", "ms", "lat_idle", not_above("lat_noidle")),
        Row("page latency, 100 idle peers (curl, p90)", "ms", "lat_idle_p90"),
        Row("idle peers the server left open (of 100), worst", "count", "idle_open"),
    ]
    for c in (1, 16):
        rows += [
            Row(f"page, {c} conn, no idle peers: requests/s", "req/s", f"noidle_rps_{c}"),
            Row(f"page, {c} conn, 100 idle peers: requests/s", "req/s", f"idle_rps_{c}",
                not_below(f"noidle_rps_{c}")),
        ]
    at_least_nginx = Target(">= nginx", lambda v, _: v["ferrovane"] >= v["nginx"])
    for size, name in ((1, "1 MB"), (10, "10 MB"), (100, "100 MB"), (1000, "1 GB")):
        rows += [
            Row(f"{name} file: throughput", "MB/s", f"file{size}_mbps", at_least_nginx if size <= 10 else None),
            Row(f"{name} file: throughput, nginx column sendfile off", "MB/s", f"file{size}_mbps",
                nginx="nginx-nosf"),
            Row(f"{name} file: throughput, timed from the request", "MB/s", f"file{size}_mbps_req"),
        ]
    rows += [
        Row("files: peak RSS at start (VmHWM)", "KiB", "file_hwm_start"),
        Row("files: peak RSS after all the downloads, 1 MB to 1 GB", "KiB", "file_hwm",
            Target("< 4 MiB", lambda v, _: v["ferrovane"] < 4096)),
        Row("100 MB file: time to first byte (curl)", "ms", "ttfb100"),
        Row("page latency alone (raw client)", "ms", "dl_alone"),
        Row("page latency during a 1 GB download: median", "ms", "dl_median"),
        Row("page latency during a 1 GB download: p99", "ms", "dl_p99",
            Target("< 5 ms", lambda v, _: v["ferrovane"] < 5)),
        Row("page latency during a 1 GB download: worst", "ms", "dl_max"),
        Row("page requests answered during a 1 GB download", "count", "dl_count"),
        Row("page latency during 12 downloads of 100 MB: median", "ms", "dl12_median"),
        Row("page latency during 12 downloads of 100 MB: p95", "ms", "dl12_p95",
            Target("<= the faster of nginx, lighttpd", lambda v, _: v["ferrovane"] <= min(v["nginx"], v["lighttpd"]))),
        Row("page latency during 12 downloads of 100 MB: worst", "ms", "dl12_max"),
        Row("12 downloads of 100 MB at once: throughput", "MB/s", "dl12_mbps"),
        Row("start -> banner on stdout", "ms", "start_banner"),
        Row("start -> port accepts", "ms", "start_accept"),
        Row("start -> first page answered", "ms", "start_answer"),
    ]
    return rows


def cmd_table(a):
    raw = load(a.results)
    d = {k: pick(k[0], v) for k, v in raw.items()}
    head = ["measure", "unit"] + [label for _, label in COLUMNS] + ["ours/nginx", "ours/C loop", "target",
                                                                    "ours"]
    out = []
    for row in page_rows() + other_rows():
        names = [row.nginx if s == "nginx" else s for s, _ in COLUMNS]
        v = {s: d.get((row.key, n)) for (s, _), n in zip(COLUMNS, names)}
        if all(x is None for x in v.values()):
            continue  # not measured in this run (--quick leaves some out)
        all_v = {s: raw.get((row.key, n), []) for (s, _), n in zip(COLUMNS, names)}
        o = v["ferrovane"]
        ratio = lambda x: f"{o / x:.2f}x" if o is not None and x else "-"  # noqa: E731
        target = row.target
        verdict = ""
        if isinstance(target, OwnTarget):
            base = d.get((target.base, "ferrovane"))
            if o is not None and base:
                verdict = f"{'met' if target.check(o, base) else 'MISSED'} ({o / base:.2f}x own)"
        elif target:
            try:
                verdict = "met" if target.check(v, all_v) else "MISSED"
            except (TypeError, ValueError):  # a column without a value
                verdict = "-"
        cells = [fmt(v[s], row.unit) if v[s] is not None else ("n/a" if s == "cloop" else "-")
                 for s, _ in COLUMNS]
        out.append([row.label, row.unit] + cells + [ratio(v["nginx"]), ratio(v["cloop"]),
                                                    target.text if target else "", verdict])
    widths = [max(len(r[i]) for r in out + [head]) for i in range(len(head))]
    line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"  # noqa: E731
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in out:
        print(line(r))
    print()
    print("n/a: the C loop answers every request with the page, so it is measured on the page rows only "
          "(a blocking loop would also stop at the first idle peer). Python has no idle-peer rows: with "
          "its backlog of 5, 100 peers take ~15 s to connect.")
    # The calls behind the "system calls per request" rows, largest first.
    for c in (1, 16, 64):
        lines = []
        for s, label in COLUMNS:
            total = d.get((f"sys_{c}", s))
            if total is None:
                continue
            prefix = f"sysby_{c}_"
            by = sorted(((k[0][len(prefix):], val) for k, val in d.items()
                         if k[1] == s and k[0].startswith(prefix)), key=lambda kv: -kv[1])
            shown = [f"{n} {val:.2f}" for n, val in by if val >= 0.05]
            lines.append(f"  {label:<9}{total:5.1f}: " + ", ".join(shown))
        if lines:
            print()
            print(f"system calls per page request by name, {c} conn (calls under 0.05 a request left out):")
            print("\n".join(lines))


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    sub.add_parser("freeport").set_defaults(f=cmd_freeport)
    sub.add_parser("cpus").set_defaults(f=cmd_cpus)
    s = sub.add_parser("wait-port")
    s.add_argument("port", type=int)
    s.add_argument("--timeout", type=float, default=10)
    s.set_defaults(f=cmd_wait_port)
    s = sub.add_parser("download")
    s.add_argument("port", type=int)
    s.add_argument("path")
    s.add_argument("--size", type=int, required=True)
    s.add_argument("--runs", type=int, default=3)
    s.add_argument("--started", action="store_true", help='print "started" at the first byte')
    s.set_defaults(f=cmd_download)
    s = sub.add_parser("page-during-download")
    s.add_argument("port", type=int)
    s.add_argument("path")
    s.add_argument("--size", type=int, required=True)
    s.add_argument("--runs", type=int, default=3)
    s.add_argument("--alone", type=int, default=21)
    s.set_defaults(f=cmd_page_during_download)
    s = sub.add_parser("download-loop")
    s.add_argument("port", type=int)
    s.add_argument("path")
    s.add_argument("--size", type=int, required=True)
    s.add_argument("--seconds", type=float, required=True)
    s.set_defaults(f=cmd_download_loop)
    s = sub.add_parser("page-during-downloads")
    s.add_argument("port", type=int)
    s.add_argument("path")
    s.add_argument("--size", type=int, required=True)
    s.add_argument("--count", type=int, default=12)
    s.add_argument("--seconds", type=float, default=3)
    s.set_defaults(f=cmd_page_during_downloads)
    s = sub.add_parser("syscalls")
    s.add_argument("file")
    s.add_argument("--requests", type=int, required=True)
    s.add_argument("--strace", action="store_true", help="the file is a strace -c summary")
    s.set_defaults(f=cmd_syscalls)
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
    s.add_argument("--fields", nargs="+", choices=["rps", "p99_ms", "errors", "requests"])
    s.set_defaults(f=cmd_wrk)
    s = sub.add_parser("table")
    s.add_argument("results")
    s.set_defaults(f=cmd_table)
    a = ap.parse_args()
    a.f(a)


if __name__ == "__main__":
    main()
