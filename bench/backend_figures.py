#!/usr/bin/env python3
"""The back end's figures on loopback.

  python3 bench/backend_figures.py [DEVICES EVENTS [BUILD_DIR]]   (default 32 5000 build/release)
  python3 bench/backend_figures.py loader [DEVICES EVENTS [BUILD_DIR [WORKERS]]]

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


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "loader":
        return loader_figure(sys.argv[2:])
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
