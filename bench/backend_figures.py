#!/usr/bin/env python3
"""The back end's figures on loopback.

  python3 bench/backend_figures.py [DEVICES EVENTS [BUILD_DIR]]   (default 32 5000 build/release)
  python3 bench/backend_figures.py loader [DEVICES EVENTS [BUILD_DIR [WORKERS]]]
  python3 bench/backend_figures.py paced [DEVICES [SECONDS [SLOW [BUILD_DIR]]]]

The first: DEVICES devices each queue EVENTS events at once through the game's client
(kivra-loadgen), one collector and one JetStream node take them and the loader puts them in
PostgreSQL. Prints the events a second through the collector and into the database, and the
collector's peak resident memory.

`loader`: the loader against its floor. The events are first put on the stream with no loader
running; then the loader (WORKERS pull workers, default 4) is started and timed until every row
is in PostgreSQL. The floor is the least that storing those rows can cost: the same rows, taken
out of the table to a file, copied back by one COPY in one transaction (psql's \\copy, the
client sending the file) into an empty table of the same shape, its key and index included, with
synchronous commit. Prints both rates and their ratio.

`paced`: DEVICES devices (default 5,000) on one collector, each registered, each on its own
kept-alive connection, each queueing 5 events a second and sending them as the game does, one
batch every 2 s (phases spread), for SECONDS (default 30); SLOW (default 0) more connections
meanwhile send a request's header one byte a second and never finish it. Prints the answers'
latency from a batch's send to its answer (min, median, p99, max), the answers that were not 200,
the collector's peak memory, and checks that PostgreSQL holds every event sent.
"""

import importlib.machinery
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
_loader = importlib.machinery.SourceFileLoader("kivra_backend", str(ROOT / "scripts/backend"))
_spec = importlib.util.spec_from_loader("kivra_backend", _loader)
kb = importlib.util.module_from_spec(_spec)
_loader.exec_module(kb)


def loader_figure(args):
    devices = int(args[0]) if len(args) > 0 else 32
    events = int(args[1]) if len(args) > 1 else 5000
    build = args[2] if len(args) > 2 else str(ROOT / "build/release")
    workers = args[3] if len(args) > 3 else "4"
    folder = tempfile.mkdtemp(prefix="kivra-figures-")
    be = kb.Backend(folder, build)
    try:
        be.start_nats()
        be.start_postgres()
        url = be.start_collector()
        r = subprocess.run([str(be.loadgen_bin), "--data-dir", str(be.dir / "devices"),
                            "--collector", url, "--devices", str(devices), "--events",
                            str(events), "--rate", "10000000"], capture_output=True, text=True)
        if r.returncode != 0:
            print("the load generator failed: " + r.stdout + r.stderr[-800:])
            return 1
        total = devices * events
        start = time.time()
        be.start_loader(["--workers", workers])
        while time.time() - start < 600:
            try:
                if be.sql("SELECT count(*) FROM events") == str(total):
                    break
            except RuntimeError:
                pass  # the loader has not made the table yet
            time.sleep(0.02)
        loaded = time.time() - start
        rows = be.dir / "rows.tsv"
        os.chmod(be.dir, 0o755)
        cols = "install_id, seq, name, params, device_time, received_time, batch_id, sent_time"
        psql = kb.find_program("psql")
        subprocess.run([psql, "-X", "-q", "-d", be.database(), "-c",
                        "\\copy (SELECT %s FROM events) TO '%s'" % (cols, rows)], check=True)
        be.sql("CREATE TABLE floor (LIKE events INCLUDING ALL)")
        t = time.time()
        subprocess.run([psql, "-X", "-q", "-d", be.database(), "-c",
                        "SET synchronous_commit TO on", "-c",
                        "\\copy floor (%s) FROM '%s'" % (cols, rows)], check=True)
        copied = time.time() - t
        check = be.sql("SELECT count(*) FROM floor")
        if check != str(total):
            print("the floor's table holds %s rows, not %d" % (check, total))
            return 1
        print("%d events: the loader (%s workers) %.2f s (%.0f a second); PostgreSQL's COPY "
              "%.2f s (%.0f a second); ratio %.2f" % (total, workers, loaded, total / loaded,
                                                       copied, total / copied, copied / loaded))
    finally:
        be.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


def paced_figure(args):
    import asyncio
    import json
    import random
    devices = int(args[0]) if len(args) > 0 else 5000
    seconds = float(args[1]) if len(args) > 1 else 30
    slow = int(args[2]) if len(args) > 2 else 0
    build = args[3] if len(args) > 3 else str(ROOT / "build/release")
    folder = tempfile.mkdtemp(prefix="kivra-figures-")
    be = kb.Backend(folder, build)
    latencies = []
    failures = {}
    sent_events = [0]
    try:
        be.start_nats()
        be.start_postgres()
        be.start_loader()
        url = be.start_collector(0, ["--connections-per-address", str(devices + slow + 100)],
                                 limits=["--registrations-per-minute", "1000000",
                                         "--batches-per-second-per-address", "1000000"])
        port = int(url.rsplit(":", 1)[1])

        async def request(reader, writer, method, path, body, token=None):
            head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" \
                   "Content-Length: %d\r\n" % (method, path, len(body))
            if token:
                head += "Authorization: Bearer %s\r\n" % token
            writer.write(head.encode() + b"\r\n" + body)
            await writer.drain()
            status_line = await reader.readline()
            length = 0
            while True:
                line = await reader.readline()
                if line in (b"\r\n", b""):
                    break
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            data = await reader.readexactly(length) if length else b""
            return int(status_line.split()[1]), data

        async def device(i, start_at, stop_at):
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
            status, data = await request(reader, writer, "POST", "/v1/register", b"{}")
            answer = json.loads(data)
            install, token = answer["install"], answer["token"]
            seq = 1
            loop = asyncio.get_running_loop()
            await asyncio.sleep(max(0, start_at + random.random() * 2 - loop.time()))
            while loop.time() < stop_at:
                events = ",".join('{"seq":%d,"t":%d,"name":"EnemyKilledX","params":{"Level1":%d}}'
                                  % (seq + k, int(time.time() * 1000), k) for k in range(10))
                body = ('{"install":"%s","batch":"%s-%d-%d","sent_ms":%d,"events":[%s]}' % (
                    install, install, seq, seq + 9, int(time.time() * 1000), events)).encode()
                t = loop.time()
                status, _ = await request(reader, writer, "POST", "/v1/batch", body, token)
                latencies.append(loop.time() - t)
                if status == 200:
                    seq += 10
                    sent_events[0] += 10
                else:
                    failures[status] = failures.get(status, 0) + 1
                await asyncio.sleep(max(0, 2.0 - (loop.time() - t)))
            writer.close()

        async def slow_client(stop_at):
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
            loop = asyncio.get_running_loop()
            try:
                for c in b"POST /v1/batch HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 200:
                    if loop.time() > stop_at:
                        break
                    writer.write(bytes([c]))
                    await writer.drain()
                    await asyncio.sleep(1.0)
            except (ConnectionError, OSError):
                pass  # closed by the collector's header timeout: a new one takes its place
            writer.close()

        async def slow_forever(stop_at):
            loop = asyncio.get_running_loop()
            while loop.time() < stop_at:
                await slow_client(stop_at)

        async def run():
            loop = asyncio.get_running_loop()
            start_at = loop.time() + 5  # every device registered and connected first
            stop_at = start_at + seconds
            tasks = [asyncio.create_task(slow_forever(stop_at)) for _ in range(slow)]
            tasks += [asyncio.create_task(device(i, start_at, stop_at)) for i in range(devices)]
            await asyncio.gather(*tasks)

        asyncio.run(run())
        deadline = time.time() + 120
        while be.sql("SELECT count(*) FROM events") != str(sent_events[0]) and \
                time.time() < deadline:
            time.sleep(0.2)
        stored = int(be.sql("SELECT count(*) FROM events"))
        status = open("/proc/%d/status" % be.procs["collector"].pid).read()
        peak = int(next(l for l in status.splitlines() if l.startswith("VmHWM")).split()[1])
        latencies.sort()
        n = len(latencies)
        print("%d paced devices (5 events a second, a batch every 2 s), %d slow-header "
              "connections, %.0f s: %d batches, latency min %.1f ms, median %.1f ms, p99 %.1f ms, "
              "max %.1f ms; not 200: %s; %d events sent, %d in PostgreSQL; the collector's peak "
              "resident memory %.1f MB" % (
                  devices, slow, seconds, n, latencies[0] * 1e3, latencies[n // 2] * 1e3,
                  latencies[int(n * 0.99)] * 1e3, latencies[-1] * 1e3, failures or "none",
                  sent_events[0], stored, peak / 1024))
    finally:
        be.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "loader":
        return loader_figure(sys.argv[2:])
    if len(sys.argv) > 1 and sys.argv[1] == "paced":
        return paced_figure(sys.argv[2:])
    devices = int(sys.argv[1]) if len(sys.argv) > 1 else 32
    events = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    build = sys.argv[3] if len(sys.argv) > 3 else str(ROOT / "build/release")
    folder = tempfile.mkdtemp(prefix="kivra-figures-")
    be = kb.Backend(folder, build)
    try:
        be.start_nats()
        be.start_postgres()
        be.start_loader()
        url = be.start_collector()
        start = time.time()
        r = subprocess.run([str(be.loadgen_bin), "--data-dir", str(be.dir / "devices"),
                            "--collector", url, "--devices", str(devices), "--events",
                            str(events), "--rate", "10000000"], capture_output=True, text=True)
        sent = time.time() - start
        if r.returncode != 0:
            print("the load generator failed: " + r.stdout + r.stderr[-800:])
            return 1
        total = devices * events
        while be.sql("SELECT count(*) FROM events") != str(total) and time.time() - start < 300:
            time.sleep(0.05)
        stored = time.time() - start
        status = open("/proc/%d/status" % be.procs["collector"].pid).read()
        peak = int(next(l for l in status.splitlines() if l.startswith("VmHWM")).split()[1])
        print("%d events from %d devices: through the collector in %.2f s (%.0f a second), "
              "all in PostgreSQL after %.2f s (%.0f a second); the collector's peak resident "
              "memory %.1f MB" % (total, devices, sent, total / sent, stored, total / stored,
                                  peak / 1024))
    finally:
        be.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
