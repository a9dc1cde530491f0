#!/usr/bin/env python3
"""The back end's figures on loopback: DEVICES devices each queue EVENTS events at once through the
game's client (kivra-loadgen), one collector and one JetStream node take them and the loader puts
them in PostgreSQL. Prints the events a second through the collector and into the database, and
the collector's peak resident memory.

  python3 bench/backend_figures.py [DEVICES EVENTS [BUILD_DIR]]   (default 32 5000 build/release)
"""

import importlib.machinery
import importlib.util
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


def main():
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
