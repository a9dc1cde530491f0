#!/usr/bin/env python3
"""The back end's fault tests: each starts its own JetStream, PostgreSQL, loader and collector on
127.0.0.1, sends 20,000 events through the game's client (kivra-loadgen), does its harm while
they flow, and checks that every event is in PostgreSQL exactly once: the count, no gap in seq,
no duplicate. Exits 77 (CTest's skip) saying why when the servers cannot start here.

  fault_test.py BUILD_DIR SCENARIO
"""

import gzip
import http.client
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import urllib.request
import time
import importlib.machinery
import importlib.util

ROOT = pathlib.Path(__file__).resolve().parents[2]
_loader = importlib.machinery.SourceFileLoader("kivra_backend", str(ROOT / "scripts/backend"))
_spec = importlib.util.spec_from_loader("kivra_backend", _loader)
kb = importlib.util.module_from_spec(_spec)
_loader.exec_module(kb)

EVENTS = 20000
RATE = 4000
SKIP = 77


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Run:
    def __init__(self, build, nodes=1, dedup=120.0):
        self.tmp = tempfile.mkdtemp(prefix="kivra-fault-")
        self.be = kb.Backend(self.tmp, build)
        self.be.dedup = dedup
        self.be.replicas = 3 if nodes > 1 else 1
        self.nodes = nodes
        self.device = pathlib.Path(self.tmp) / "device"
        self.url = None
        self.port = None

    def start(self, collector_args=()):
        self.be.start_nats(self.nodes)
        self.be.start_postgres()
        self.be.start_loader()
        self.url = self.be.start_collector(0, collector_args)
        self.port = int(self.url.rsplit(":", 1)[1])

    def restart_collector(self, extra=()):
        self.be.kill("collector")
        return self.be.start_collector(self.port, extra)

    def loadgen(self, events=EVENTS, rate=RATE, timeout=150):
        cmd = [str(self.be.loadgen_bin), "--data-dir", str(self.device), "--collector", self.url,
               "--events", str(events), "--rate", str(rate), "--timeout", str(timeout)]
        log = open(pathlib.Path(self.tmp) / "loadgen.log", "a")
        return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=log, text=True)

    def finish(self, proc, timeout=170):
        out, _ = proc.communicate(timeout=timeout)
        check(proc.returncode == 0, "the load generator left events queued: %s (rc %s)" %
              (out.strip(), proc.returncode))
        return json.loads(out.strip().splitlines()[-1])

    def verify(self, expected=EVENTS, timeout=40):
        deadline = time.time() + timeout
        row = ""
        while time.time() < deadline:
            row = self.be.sql("SELECT count(*), count(DISTINCT (install_id, seq)), "
                              "coalesce(min(seq), 0), coalesce(max(seq), 0), "
                              "count(DISTINCT install_id) FROM events")
            if row.split("|")[0] == str(expected):
                break
            time.sleep(0.25)
        count, distinct, low, high, installs = (int(x) for x in row.split("|"))
        check(count == expected, "PostgreSQL holds %d events, not %d" % (count, expected))
        check(distinct == count, "%d duplicates" % (count - distinct))
        check(low == 1 and high == expected and installs == 1,
              "seq runs %d..%d over %d installations: a gap" % (low, high, installs))
        # And nothing more arrives late.
        time.sleep(0.5)
        check(self.be.sql("SELECT count(*) FROM events") == str(expected), "late extra events")
        print("ok: %d events in PostgreSQL, seq 1..%d, no duplicate" % (count, high))

    def stop(self):
        self.be.stop()

    def log(self, name):
        return self.be.read(pathlib.Path(self.tmp) / name)


# --- the scenarios ---------------------------------------------------------------------------

def collector_killed(run):
    run.start()
    p = run.loadgen()
    time.sleep(2.0)
    run.be.kill("collector")
    time.sleep(1.0)
    run.be.start_collector(run.port)
    run.finish(p)
    run.verify()


def collector_dies_after_publish(run):
    # The 25th publish is stored in JetStream, and the collector ends before it answers.
    run.start(["--fault-exit-after-publish", "25"])
    p = run.loadgen()
    deadline = time.time() + 30
    while run.be.procs["collector"].poll() is None and time.time() < deadline:
        time.sleep(0.02)
    check(run.be.procs["collector"].returncode == 17, "the collector did not die as told")
    run.be.start_collector(run.port)
    run.finish(p)
    run.verify()


def client_killed(run):
    run.start()
    # Killed three times while batches are in flight, then left to finish.
    for delay in (1.3, 1.1, 1.7):
        p = run.loadgen()
        time.sleep(delay)
        os.kill(p.pid, signal.SIGKILL)
        p.wait()
    run.finish(run.loadgen())
    run.verify()


def jetstream_down(run):
    run.start()
    p = run.loadgen()
    time.sleep(1.5)
    run.be.kill("nats-0")
    time.sleep(12.0)
    run.be.start_nats_node(0)
    run.be.wait_nats_node(0)
    run.finish(p)
    run.verify()


def collector_unavailable(run):
    # 503 with Retry-After for the first 6 s.
    run.start(["--fault-unavailable-for", "6"])
    p = run.loadgen()
    run.finish(p)
    run.verify()
    check("HTTP 503" in run.log("loadgen.log"), "the client never heard a 503")


def reply_lost_after_window(run):
    # Every 7th stored batch is answered 503 as if the reply was lost; the retry comes after the
    # 0.3 s duplicate window (Retry-After: 1), so JetStream stores the batch twice and only the
    # database's unique key keeps its events once.
    run.start(["--fault-lose-reply-every", "7"])
    p = run.loadgen()
    run.finish(p)
    run.verify()
    check("duplicate rows skipped" in run.log("loader.log"),
          "no batch came twice past JetStream's window: the fault was not exercised")


def leader_killed(run):
    run.start()
    deadline = time.time() + 20
    leader = None
    while leader is None and time.time() < deadline:
        leader = run.be.stream_leader()
        time.sleep(0.2)
    check(leader is not None, "no stream leader found")
    p = run.loadgen()
    time.sleep(2.0)
    index = [n[0] for n in run.be.nats_nodes].index(leader)
    print("killing the stream's leader %s" % leader)
    run.be.kill("nats-%d" % index)
    run.finish(p)
    run.verify(timeout=60)
    # The node comes back and the cluster stays whole.
    run.be.start_nats_node(index)
    run.be.wait_nats_node(index)


def gzip_bomb(run):
    run.start()
    bomb = gzip.compress(b"\0" * (200 << 20), compresslevel=9)
    check(len(bomb) < 400 << 10, "the bomb is %d bytes" % len(bomb))
    pid = run.be.procs["collector"].pid

    def send(results):
        conn = http.client.HTTPConnection("127.0.0.1", run.port, timeout=30)
        t = time.time()
        conn.request("POST", "/v1/batch", body=bomb,
                     headers={"Content-Encoding": "gzip", "Content-Type": "application/json"})
        r = conn.getresponse()
        r.read()
        results.append((r.status, time.time() - t))

    results = []
    threads = [threading.Thread(target=send, args=(results,)) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    status = open("/proc/%d/status" % pid).read()
    peak_kb = int(next(l for l in status.splitlines() if l.startswith("VmHWM")).split()[1])
    print("bomb of %d KB: answers %s, the collector's peak resident memory %.1f MB" %
          (len(bomb) >> 10, results, peak_kb / 1024))
    check(all(s == 413 for s, _ in results), "answers %s, not 413" % results)
    check(all(d < 1.0 for _, d in results), "an answer took %s" % results)
    # A sanitizer's shadow memory and quarantine make the figure meaningless there.
    sanitized = "libasan" in open("/proc/%d/maps" % pid).read()
    if sanitized:
        print("the collector runs under the address sanitizer: its memory is not judged")
    else:
        check(peak_kb < 64 * 1024, "the collector reached %d KB" % peak_kb)


def queued(data_dir):
    import sqlite3
    db = sqlite3.connect(str(data_dir / "analytics-queue.sqlite"))
    try:
        return db.execute("SELECT count(*) FROM events").fetchone()[0], \
            int(db.execute("SELECT value FROM meta WHERE key='next_seq'").fetchone()[0]) - 1
    finally:
        db.close()


def autoplay(run):
    """The game itself: `kivra autoplay --collector URL` leaves nothing queued, every event it
    numbered is stored, and the served settings reach the data folder. With "Send usage data"
    off nothing is sent and the queue is empty; on again, sending resumes."""
    settings = pathlib.Path(run.tmp) / "served-settings.json"
    settings.write_text('{"WeaponInitialClips": 5}')
    run.start(["--settings", str(settings), "--max-age", "60"])
    kivra = str(run.be.build / "src/app/kivra")
    data = pathlib.Path(run.tmp) / "game"
    data.mkdir()

    def play():
        r = subprocess.run([kivra, "autoplay", "--levels", "1", "--collector", run.url,
                            "--data-dir", str(data)], capture_output=True, text=True, timeout=120)
        check(r.returncode == 0, "autoplay failed: " + r.stderr[-800:])

    def prefs(*args):
        r = subprocess.run([kivra, "prefs"] + list(args) + ["--data-dir", str(data)],
                           capture_output=True, text=True)
        check(r.returncode == 0, "prefs failed: " + r.stderr)

    play()
    left, numbered = queued(data)
    check(left == 0, "%d events left queued after the game quit" % left)
    check(numbered > 10, "only %d events" % numbered)
    run.verify(numbered)
    check(json.loads((data / "remote-settings.json").read_text()) == {"WeaponInitialClips": 5},
          "the served settings did not reach the data folder")

    prefs("set", "IsUsageDataDisabled", "1")
    play()
    left, after_off = queued(data)
    check(left == 0, "%d events queued with the switch off" % left)
    check(run.be.sql("SELECT count(*) FROM events") == str(numbered),
          "events were sent with the switch off")

    prefs("set", "IsUsageDataDisabled", "0")
    play()
    left, last = queued(data)
    check(left == 0 and last > after_off, "sending did not resume")
    stored = int(run.be.sql("SELECT count(*) FROM events"))
    check(stored == numbered + (last - after_off),
          "%d events stored, not %d" % (stored, numbered + last - after_off))
    print("ok: %d events from two games sent, none from the game with the switch off" % stored)


def one_command(run):
    """scripts/backend prints the collector's address, serves on it, and stops what it started."""
    if not shutil.which("nats-server"):
        raise kb.Unavailable("nats-server is not installed (scripts/setup installs it)")
    folder = tempfile.mkdtemp(prefix="kivra-one-")
    proc = subprocess.Popen([sys.executable, str(ROOT / "scripts/backend"), "--dir", folder,
                             "--build", str(run.be.build)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = proc.stdout.readline().strip()
        check(line.startswith("http://127.0.0.1:"), "scripts/backend printed %r: %s" %
              (line, proc.stderr.read() if proc.poll() is not None else ""))
        run.be.wait_http(line + "/healthz")
        run.url = line
        data = pathlib.Path(run.tmp) / "game"
        r = subprocess.run([str(run.be.build / "src/app/kivra"), "autoplay", "--levels", "1",
                            "--collector", line, "--data-dir", str(data)], capture_output=True,
                           text=True, timeout=120)
        check(r.returncode == 0, "autoplay failed: " + r.stderr[-800:])
        check(queued(data)[0] == 0, "events left queued")
    finally:
        if proc.poll() is None:
            os.kill(proc.pid, signal.SIGTERM)
        proc.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)
    check(proc.returncode == 0, "scripts/backend ended with %s" % proc.returncode)
    try:
        urllib.request.urlopen(run.url + "/healthz", timeout=1)
        raise Failure("the collector still answers after scripts/backend stopped")
    except OSError:
        pass
    print("ok: scripts/backend printed %s and stopped everything it started" % run.url)


SCENARIOS = {
    "one_command": (one_command, {}),
    "autoplay": (autoplay, {}),
    "collector_killed": (collector_killed, {}),
    "collector_dies_after_publish": (collector_dies_after_publish, {}),
    "client_killed": (client_killed, {}),
    "jetstream_down": (jetstream_down, {}),
    "collector_unavailable": (collector_unavailable, {}),
    "reply_lost_after_window": (reply_lost_after_window, {"dedup": 0.3}),
    "leader_killed": (leader_killed, {"nodes": 3}),
    "gzip_bomb": (gzip_bomb, {}),
}


def main():
    build, name = sys.argv[1], sys.argv[2]
    fn, kwargs = SCENARIOS[name]
    run = Run(build, **kwargs)
    t = time.time()
    try:
        fn(run)
    except kb.Unavailable as e:
        print("SKIPPED: the servers cannot start here: %s" % e)
        return SKIP
    except Failure as e:
        print("FAILED %s: %s" % (name, e))
        for log in ("collector.log", "loader.log", "loadgen.log"):
            print("--- %s\n%s" % (log, run.log(log)[-1500:]))
        return 1
    finally:
        run.stop()
        print("%s: %.1f s" % (name, time.time() - t))
        # A failure has printed the logs' ends; KIVRA_KEEP_BACKEND_RUNS=1 keeps the whole folder.
        if os.environ.get("KIVRA_KEEP_BACKEND_RUNS") != "1":
            shutil.rmtree(run.tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
