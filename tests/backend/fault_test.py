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
import urllib.error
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

    def start(self, collector_args=(), database=True):
        self.be.start_nats(self.nodes)
        self.be.start_postgres()
        self.be.start_loader()
        self.url = self.be.start_collector(0, collector_args, database=database)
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


def health(run):
    try:
        r = urllib.request.urlopen(run.url + "/healthz", timeout=5)
        return r.status, json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read())


def register(run):
    """A new installation id and its token from the collector."""
    conn = http.client.HTTPConnection("127.0.0.1", run.port, timeout=30)
    conn.request("POST", "/v1/register", body="{}", headers={"Content-Type": "application/json"})
    r = conn.getresponse()
    body = r.read()
    conn.close()
    check(r.status == 200, "registering got %d %s" % (r.status, body))
    answer = json.loads(body)
    return answer["install"], answer["token"]


def postgres_crash(run, with_loader=False, with_nats=False):
    """PostgreSQL killed (SIGKILL, every process of it) while batches are loaded; back 1 s later.
    Every commit the loader acknowledged must have survived the crash."""
    run.start()
    p = run.loadgen()
    time.sleep(2.0)
    run.be.crash_postgres()
    if with_loader:
        run.be.kill("loader")
    if with_nats:
        run.be.kill("nats-0")
    status, body = health(run)
    print("/healthz with PostgreSQL down: %d %s" % (status, body))
    check(status == 503 and body["postgresql"].startswith("down"),
          "/healthz said %d %s with PostgreSQL down" % (status, body))
    check(body["jetstream"] == "ok" or with_nats, "/healthz blamed JetStream: %s" % body)
    if with_nats:
        check(body["jetstream"].startswith("down"), "/healthz did not see JetStream down")
    time.sleep(1.0)
    if with_nats:
        run.be.start_nats_node(0)
        run.be.wait_nats_node(0)
    run.be.restart_postgres()
    if with_loader:
        run.be.start_loader()
    run.finish(p)
    run.verify(timeout=60)
    check(health(run)[0] == 200, "/healthz not 200 once everything is back")


def postgres_killed(run):
    postgres_crash(run)


def postgres_and_loader_killed(run):
    postgres_crash(run, with_loader=True)


def postgres_and_jetstream_killed(run):
    postgres_crash(run, with_nats=True)


def poison_batches(run):
    """200 batches whose events the database cannot hold, among 160,000 good events from 32
    devices. The collector is told to let them through (its own check would refuse them with
    400), so that the loader's guards are what is tested: every good event lands, each poison
    event is in the dead letter with its reason, and the loader's log stays small."""
    run.start(["--fault-skip-event-checks"])
    devices, per_device = 32, 5000
    cmd = [str(run.be.loadgen_bin), "--data-dir", str(run.device), "--collector", run.url,
           "--devices", str(devices), "--events", str(per_device), "--rate", "40000",
           "--timeout", "200"]
    log = open(pathlib.Path(run.tmp) / "loadgen.log", "a")
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=log, text=True)
    poisons = [
        '"t": 9223372036854775807, "name": "MainMenuLoaded", "params": {}',
        '"t": 1, "name": "Pause_\\u0000", "params": {}',
        '"t": 1, "name": "ShowAdForCoin", "params": {"SceneIndex": "a\\u0000b"}',
        '"t": 1, "name": "MainMenuLoaded", "params": {"k\\u0000": 1}',
    ]
    statuses = []
    poisoned = []
    for i in range(200):
        install, token = register(run)
        body = ('{"install": "%s", "batch": "%s-1-2", "sent_ms": 5, "events": ['
                '{"seq": 1, %s}, {"seq": 2, "t": 7, "name": "MainMenuLoaded", "params": {}}]}'
                % (install, install, poisons[i % len(poisons)]))
        conn = http.client.HTTPConnection("127.0.0.1", run.port, timeout=30)
        conn.request("POST", "/v1/batch", body=body, headers={
            "Content-Type": "application/json", "Authorization": "Bearer " + token})
        r = conn.getresponse()
        r.read()
        statuses.append(r.status)
        poisoned.append(install)
        conn.close()
        time.sleep(0.01)
    check(all(s == 200 for s in statuses), "poison answers: %s" % sorted(set(statuses)))
    run.finish(proc, timeout=230)
    expected = devices * per_device + 200  # each poison batch also holds one good event
    deadline = time.time() + 90
    while time.time() < deadline:
        got = int(run.be.sql("SELECT count(*) FROM events"))
        dead = int(run.be.sql("SELECT count(*) FROM dead_letters"))
        if got >= expected and dead >= 200:
            break
        time.sleep(0.5)
    row = run.be.sql("SELECT count(*), count(DISTINCT (install_id, seq)), count(DISTINCT "
                     "install_id) FROM events")
    count, distinct, installs = (int(x) for x in row.split("|"))
    check(count == expected and distinct == count and installs == devices + 200,
          "events: %d stored (%d distinct, %d installations), not %d" %
          (count, distinct, installs, expected))
    good = run.be.sql("SELECT count(*) FROM events WHERE install_id NOT IN (%s) "
                      "GROUP BY install_id HAVING count(*) = 5000 AND max(seq) = 5000" %
                      ",".join("'%s'" % i for i in poisoned))
    check(len(good.split()) == devices, "a device's events are missing")
    dead = run.be.sql("SELECT count(*), count(DISTINCT batch_id), min(seq), max(seq) "
                      "FROM dead_letters")
    print("dead letter: %s; reasons: %s" % (dead, run.be.sql(
        "SELECT string_agg(DISTINCT reason, ' | ') FROM dead_letters")))
    check(dead == "200|200|1|1", "the dead letter holds %s, not the 200 poison events" % dead)
    loader_log = run.log("loader.log")
    lines = loader_log.count("\n")
    print("the loader's log: %d lines, %d bytes" % (lines, len(loader_log)))
    check(lines <= 200 + 20 and len(loader_log) < 64 * 1024,
          "the loader logged %d lines (%d bytes)" % (lines, len(loader_log)))


def post(run, body, headers):
    conn = http.client.HTTPConnection("127.0.0.1", run.port, timeout=30)
    t = time.time()
    conn.request("POST", "/v1/batch", body=body, headers=headers)
    r = conn.getresponse()
    text = r.read().decode(errors="replace")
    conn.close()
    return r.status, text, time.time() - t


def hostile_bodies(run):
    """A valid batch too large for the stream is 413 at once (never 503 again and again); a bad
    event is 400 naming it; GZIP in capitals is gzip; the batch cut by the device's own byte cap
    passes. And the stream is made with its limits: work-queue retention, a cap in bytes and in
    age, the duplicate window."""
    run.start(["--allow-origin", "https://play.example"])
    install, token = register(run)

    def batch(events, first=1):
        ev = ",".join('{"seq": %d, "t": 1, "name": "ShowAdForCoin", "params": {"SceneIndex": "%s"}}'
                      % (first + i, text) for i, text in enumerate(events))
        return ('{"install": "%s", "batch": "%s-%d-%d", "sent_ms": 1, "events": [%s]}'
                % (install, install, first, first + len(events) - 1, ev)).encode()

    gz = {"Content-Type": "application/json", "Content-Encoding": "gzip",
          "Authorization": "Bearer " + token}
    big = gzip.compress(batch(["x" * 4000] * 400))  # 1.6 MB unpacked, a few KB packed
    for attempt in range(3):
        status, text, took = post(run, big, gz)
        check(status == 413, "an oversized batch got %d %s" % (status, text))
    print("oversized batch: 413 %s" % text)
    status, text, _ = post(run, gzip.compress(batch(["Level1", "x\\u0000"])), gz)
    check(status == 400 and "event 2 (seq 2)" in text, "a bad event got %d %s" % (status, text))
    status, text, _ = post(run, gzip.compress(batch(["Level1"])),
                           dict(gz, **{"Content-Encoding": " GZIP"}))
    check(status == 200, "GZIP in capitals got %d %s" % (status, text))
    status, text, _ = post(run, gzip.compress(batch(["Level1"])),
                           dict(gz, **{"Content-Encoding": "br"}))
    check(status == 415, "an unknown encoding got %d" % status)
    # Cross-origin answers for the configured web page only.
    for origin, want in (("https://play.example", 204), ("https://evil.example", 403)):
        conn = http.client.HTTPConnection("127.0.0.1", run.port, timeout=10)
        conn.request("OPTIONS", "/v1/batch", headers={
            "Origin": origin, "Access-Control-Request-Method": "POST",
            "Access-Control-Request-Headers": "content-type, content-encoding, authorization"})
        r = conn.getresponse()
        r.read()
        allow = r.getheader("Access-Control-Allow-Origin")
        conn.close()
        check(r.status == want and (allow == origin) == (want == 204),
              "a preflight from %s got %d, allowing %s" % (origin, r.status, allow))
    status, _, _ = post(run, gzip.compress(batch(["Level1"], first=3)),
                        dict(gz, **{"Origin": "https://evil.example"}))
    check(status == 200, "a batch with an Origin header got %d" % status)
    import urllib.request as ur
    info = json.load(ur.urlopen("http://127.0.0.1:%d/jsz?streams=true&config=true" %
                                run.be.nats_nodes[0][3], timeout=5))
    streams = [s for a in info.get("account_details", []) for s in a.get("stream_detail", [])]
    config = next(s["config"] for s in streams if s["name"] == "KIVRA_EVENTS")
    print("the stream: %s" % {k: config.get(k) for k in ("retention", "max_bytes", "max_age",
                                                        "max_msg_size", "discard",
                                                        "duplicate_window")})
    check(config.get("retention") == "workqueue", "retention %s" % config.get("retention"))
    check(config.get("max_bytes", -1) > 0 and config.get("max_age", 0) > 0 and
          0 < config.get("max_msg_size", -1) <= 1 << 20, "the stream has no limits: %s" % config)
    check(config.get("duplicate_window") == int(120e9), "the duplicate window is %s" %
          config.get("duplicate_window"))


def device_meta(data_dir, key):
    import sqlite3
    db = sqlite3.connect(str(data_dir / "analytics-queue.sqlite"), timeout=10)
    try:
        row = db.execute("SELECT value FROM meta WHERE key=?", (key,)).fetchone()
        return row[0] if row else None
    finally:
        db.close()


def forged_batches(run):
    """Nobody writes as another device: a batch for a real device's id without its token, or
    with another installation's token, is 401 and publishes nothing, so the device's own batch
    of the same id is stored when it comes; the device's events all land. Registrations and
    batches past their rates get 429 with Retry-After."""
    run.start()
    p = run.loadgen()
    deadline = time.time() + 20
    victim = None
    while victim is None and time.time() < deadline:
        time.sleep(0.2)
        try:
            victim = device_meta(run.device, "token") and device_meta(run.device, "install")
        except Exception:
            victim = None
    check(victim is not None, "the device never registered")
    other_install, other_token = register(run)
    forged = ('{"install": "%s", "batch": "%s-%d-%d", "sent_ms": 1, "events": [%s]}' % (
        victim, victim, 19001, 19200, ",".join(
            '{"seq": %d, "t": 1, "name": "MainMenuLoaded", "params": {}}' % n
            for n in range(19001, 19201)))).encode()
    for headers in ({}, {"Authorization": "Bearer " + other_token},
                    {"Authorization": "Bearer " + "0" * 64}):
        status, text, _ = post(run, forged, dict(headers, **{"Content-Type": "application/json"}))
        check(status == 401, "a forged batch got %d %s" % (status, text))
    print("forged batches for %s: 401" % victim)
    run.finish(p)
    run.verify()
    check(run.be.sql("SELECT count(*) FROM events WHERE name = 'MainMenuLoaded'") == "0",
          "a forged event was stored")

    # The limits, on a collector of their own with small ones.
    url = run.be.start_collector(0, name="limited", limits=[
        "--registrations-per-minute", "6", "--batches-per-second", "1"])
    port = int(url.rsplit(":", 1)[1])
    statuses = []
    for _ in range(8):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        conn.request("POST", "/v1/register", body="{}")
        r = conn.getresponse()
        r.read()
        statuses.append((r.status, r.getheader("Retry-After")))
        conn.close()
    print("8 registrations at once: %s" % statuses)
    check([s for s, _ in statuses[:3]] == [200] * 3 and statuses[-1][0] == 429 and
          int(statuses[-1][1]) >= 1, "registrations past the limit: %s" % statuses)
    batch = ('{"install": "%s", "batch": "%s-1-1", "sent_ms": 1, "events": [{"seq": 1, "t": 1, '
             '"name": "MainMenuLoaded", "params": {}}]}' % (other_install, other_install)).encode()
    answers = []
    for _ in range(4):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        conn.request("POST", "/v1/batch", body=batch, headers={
            "Content-Type": "application/json", "Authorization": "Bearer " + other_token})
        r = conn.getresponse()
        r.read()
        answers.append((r.status, r.getheader("Retry-After")))
        conn.close()
    print("4 batches at once from one installation: %s" % answers)
    check(answers[0][0] == 200 and answers[-1][0] == 429 and int(answers[-1][1]) >= 1,
          "batches past the limit: %s" % answers)


def slow_headers(run):
    """64 connections that send a request's header a byte at a time hold no one up: a device
    sends its 20,000 events meanwhile, other requests are answered, and the collector closes the
    slow ones at its header timeout. Connections past the cap for one address are closed at once."""
    import socket
    run.start()
    slow = []
    for _ in range(64):
        c = socket.create_connection(("127.0.0.1", run.port), timeout=5)
        c.sendall(b"POST /v1/batch HTTP/1.1\r\nHost: x\r\n")
        slow.append(c)
    stop = threading.Event()

    def dribble():
        while not stop.is_set():
            for c in slow:
                try:
                    c.sendall(b"X")
                except OSError:
                    pass
            stop.wait(0.5)

    t = threading.Thread(target=dribble)
    t.start()
    try:
        status, body = health(run)
        check(status == 200, "/healthz unanswered beside the slow connections: %d" % status)
        p = run.loadgen()
        run.finish(p)
        run.verify()
    finally:
        stop.set()
        t.join()
    closed = 0
    for c in slow:
        c.settimeout(10)
        try:
            closed += c.recv(1) == b""
        except OSError:
            closed += 1
        c.close()
    print("slow-header connections closed by the collector: %d of 64" % closed)
    check(closed == 64, "only %d of the 64 slow connections were closed" % closed)

    url = run.be.start_collector(0, ["--connections-per-address", "20"], name="capped")
    port = int(url.rsplit(":", 1)[1])
    held = [socket.create_connection(("127.0.0.1", port), timeout=5) for _ in range(25)]
    refused = 0
    for c in held[20:]:
        c.settimeout(5)
        try:
            refused += c.recv(1) == b""
        except OSError:
            refused += 1
    for c in held:
        c.close()
    print("connections past the cap of 20: %d of 5 closed at once" % refused)
    check(refused == 5, "%d of the 5 connections past the cap were closed" % refused)


def small_stream(run):
    """A stream capped at 256 KB carries 20,000 events (several times its size): what is loaded
    leaves it, a full stream answers 503 and the devices send again; nothing is lost."""
    run.be.stream_args = ["--stream-max-gib", str(256 / 1024 / 1024)]
    run.start()
    p = run.loadgen()
    run.finish(p)
    run.verify()
    import urllib.request as ur
    info = json.load(ur.urlopen("http://127.0.0.1:%d/jsz?streams=true" % run.be.nats_nodes[0][3],
                                timeout=5))
    streams = [s for a in info.get("account_details", []) for s in a.get("stream_detail", [])]
    state = next(s["state"] for s in streams if s["name"] == "KIVRA_EVENTS")
    print("the stream after the run: %s" % state)
    check(state.get("bytes", 0) <= 256 * 1024, "the stream holds %s bytes" % state.get("bytes"))


def settings_file(run):
    """A collector without a database serves its settings file: checked before it is served
    and read once per change: a bad file, or one over 1 MiB, is refused with one log line and
    the last good one stays served."""
    settings = pathlib.Path(run.tmp) / "settings.json"
    settings.write_text('{"WeaponInitialClips": 4}')
    run.start(["--settings", str(settings), "--max-age", "60"], database=False)

    def fetch():
        try:
            r = urllib.request.urlopen(run.url + "/v1/settings", timeout=5)
            return r.status, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    check(fetch() == (200, '{"WeaponInitialClips": 4}'), "the good file was not served")
    for bad, says in (('{"WeaponInitialClips": 4', "not valid JSON"),
                      ('{"WeaponInitialClips": 5000}', "from 0 to 1000"),
                      ('{"WeaponInitalClips": 4}', "not a setting"),
                      ('{"WeaponInitialClips": 4, "x": "' + "y" * (1 << 20) + '"}', "1 MiB")):
        settings.write_text(bad)
        time.sleep(1.2)
        check(fetch() == (200, '{"WeaponInitialClips": 4}'),
              "a bad file (%s) replaced the good one" % says)
        check(says in run.log("collector.log"), "no log line saying %r" % says)
    settings.write_text('{"WeaponInitialClips": 6}')
    time.sleep(1.2)
    check(fetch() == (200, '{"WeaponInitialClips": 6}'), "a good change was not served")
    check(run.log("collector.log").count("is not served") == 4, "not one line per bad file")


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


# --- settings through the admin API ----------------------------------------------------------

def admin(url, method, path, body=None, token=None, timeout=10):
    """An admin request; (status, JSON answer)."""
    import urllib.parse
    parts = urllib.parse.urlsplit(url)
    conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=timeout)
    headers = {"Content-Type": "application/json"}
    if token is not None:
        headers["Authorization"] = "Bearer " + token
    conn.request(method, path, body=None if body is None else json.dumps(body), headers=headers)
    r = conn.getresponse()
    text = r.read().decode(errors="replace")
    conn.close()
    try:
        return r.status, json.loads(text)
    except ValueError:
        return r.status, text


def device_token(run, install):
    """The token the collectors give an installation: HMAC-SHA256 of its id under their key."""
    import hashlib
    import hmac
    key = run.be.token_key_file().read_bytes().rstrip(b"\r\n ")
    return hmac.new(key, install.encode(), hashlib.sha256).hexdigest()


def served(url, install=None, token=None, conn=None):
    """GET /v1/settings as a device asks it: (values, experiments header, version header)."""
    import urllib.parse
    parts = urllib.parse.urlsplit(url)
    own = conn is None
    if own:
        conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
    path = "/v1/settings" + ("?install=" + install if install else "")
    conn.request("GET", path, headers={"Authorization": "Bearer " + token} if token else {})
    r = conn.getresponse()
    body = r.read()
    if own:
        conn.close()
    check(r.status == 200, "GET %s got %d %s" % (path, r.status, body[:200]))
    return json.loads(body), r.getheader("Kivra-Experiments"), r.getheader("Kivra-Settings-Version")


def wait_served(url, want, timeout=10):
    """Polls until the collector serves `want` (base values); returns the seconds it took."""
    t = time.time()
    while time.time() - t < timeout:
        try:
            if served(url)[0] == want:
                return time.time() - t
        except Failure:
            pass  # nothing served yet
        time.sleep(0.02)
    raise Failure("%s never served %s (it serves %s)" % (url, want, served(url)[0]))


def settings_admin(run):
    """The settings through the admin API: a missing or wrong token is 401 on every route; a
    document with an unknown name or a value out of range is 400 naming it, and nothing is
    stored; every version is kept with who, when and why; a rollback serves the earlier values;
    a second collector serves each change within a second; with PostgreSQL down the version in
    hand stays served and a change is 503; the token is in no log."""
    settings = pathlib.Path(run.tmp) / "settings.json"
    settings.write_text('{"WeaponInitialClips": 4}')
    run.start(["--settings", str(settings), "--max-age", "10"])
    second = run.be.start_collector(0, ["--max-age", "10"], name="second")
    token = run.be.admin_token()
    check(served(run.url)[0] == {"WeaponInitialClips": 4}, "the settings file is not version 1")

    good = {"settings": {"WeaponInitialClips": 6}, "who": "ana", "comment": "more clips"}
    routes = [("PUT", "/admin/settings", good), ("GET", "/admin/settings", None),
              ("GET", "/admin/settings/history", None),
              ("POST", "/admin/settings/rollback", {"version": 1, "who": "ana"})]
    for method, path, body in routes:
        for offered in (None, "", "x" * 64, token[:-1], token + "0"):
            status, answer = admin(run.url, method, path, body, offered)
            check(status == 401, "%s %s with the token %r got %d %s" %
                  (method, path, offered and offered[:6], status, answer))
    print("a missing or wrong admin token: 401 on all %d routes" % len(routes))

    for body, says in (
            ({"settings": {"WeaponInitalClips": 6}, "who": "ana"},
             '"WeaponInitalClips" is not a setting the game reads'),
            ({"settings": {"WeaponInitialClips": 1001}, "who": "ana"},
             '"WeaponInitialClips" must be a whole number from 0 to 1000'),
            ({"settings": {"WeaponInitialClips": "6"}, "who": "ana"},
             '"WeaponInitialClips" must be a whole number'),
            ({"settings": {"WeaponInitialClips": 6}, "who": "ana", "rules": [
                {"name": "r", "percent": 10, "values": {"WeaponInitialClips": -1}}]},
             'rules[0] "r": "WeaponInitialClips" must be a whole number from 0 to 1000'),
            ({"settings": {"WeaponInitialClips": 6}}, '"who"'),
            ({"setings": {"WeaponInitialClips": 6}, "who": "ana"}, '"setings" is not part')):
        status, answer = admin(run.url, "PUT", "/admin/settings", body, token)
        check(status == 400 and says in answer.get("error", ""),
              "%s got %d %s, not 400 saying %s" % (body, status, answer, says))
    status, answer = admin(run.url, "POST", "/admin/settings/rollback",
                           {"version": 99, "who": "ana"}, token)
    check(status == 404, "a rollback to a version that is not there got %d" % status)
    check(run.be.sql("SELECT count(*) FROM settings_versions") == "1",
          "a refused document was stored")
    print("documents the game would refuse: 400 naming the setting, nothing stored")

    lags = []
    for clips in (6, 7):
        status, answer = admin(run.url, "PUT", "/admin/settings",
                               dict(good, settings={"WeaponInitialClips": clips},
                                    comment="%d clips" % clips), token)
        check(status == 200 and answer["settings"] == {"WeaponInitialClips": clips},
              "a good document got %d %s" % (status, answer))
        check(served(run.url)[0] == {"WeaponInitialClips": clips},
              "the collector that took the change does not serve it at once")
        lags.append(wait_served(second, {"WeaponInitialClips": clips}))
    status, answer = admin(second, "POST", "/admin/settings/rollback",
                           {"version": 2, "who": "bo", "comment": "7 was too many"}, token)
    check(status == 200 and answer["rollback_of"] == 2 and answer["version"] == 4,
          "the rollback got %d %s" % (status, answer))
    lags.append(wait_served(run.url, {"WeaponInitialClips": 6}))
    print("the other collector served each change after %s s" %
          ", ".join("%.2f" % x for x in lags))
    check(max(lags) < 5, "a change took %.1f s to reach the other collector" % max(lags))

    status, answer = admin(run.url, "GET", "/admin/settings/history", token=token)
    versions = answer["versions"]
    check(status == 200 and [v["version"] for v in versions] == [4, 3, 2, 1],
          "the history holds %s" % answer)
    check([v["settings"]["WeaponInitialClips"] for v in versions] == [6, 7, 6, 4] and
          [v["who"] for v in versions] == ["bo", "ana", "ana", "settings file"] and
          versions[0]["comment"] == "7 was too many" and
          all(v["when"].endswith("Z") for v in versions), "the history says %s" % versions)
    status, answer = admin(run.url, "GET", "/admin/settings", token=token)
    check(status == 200 and answer["version"] == 4, "the served version is %s" % answer)

    # PostgreSQL down: the version in hand stays served, a change is refused (503), none lost.
    run.be.crash_postgres()
    time.sleep(1.2)
    check(served(run.url)[0] == served(second)[0] == {"WeaponInitialClips": 6},
          "with PostgreSQL down the collectors serve %s" % served(run.url)[0])
    status, answer = admin(run.url, "PUT", "/admin/settings", good, token)
    check(status == 503, "a change with PostgreSQL down got %d %s" % (status, answer))
    run.be.restart_postgres()
    status, answer = admin(run.url, "PUT", "/admin/settings",
                           dict(good, settings={"WeaponInitialClips": 8}), token)
    check(status == 200 and answer["version"] == 5, "after PostgreSQL came back: %d %s" %
          (status, answer))
    wait_served(second, {"WeaponInitialClips": 8})
    check("cannot be read" in run.log("second.log") and "can be read again" in
          run.log("second.log"), "the outage is not in the log: %s" % run.log("second.log"))
    for name in ("collector.log", "second.log", "collector.out", "second.out", "loader.log"):
        check(token not in run.log(name), "the admin token is in %s" % name)
    print("ok: 5 versions kept, the rollback served, PostgreSQL's outage ridden out, the token "
          "in no log")


def rollout_two_collectors(run):
    """A 10 % rollout and a 50/50 experiment over 10,000 installations, each fetched from two
    collectors with its token: 10 % within a point get the rollout, the same installations on
    both collectors, and `kivra-collector assign` tells the same. An untokened or wrongly
    tokened fetch gets the base values. An urgent version is named in the next batch's answer."""
    import random
    run.start(["--max-age", "10"])
    second = run.be.start_collector(0, ["--max-age", "10"], name="second")
    token = run.be.admin_token()
    status, answer = admin(run.url, "PUT", "/admin/settings", {
        "who": "ana", "comment": "an experiment for all; 10 % get 5 clips whatever their variant",
        "settings": {"WeaponInitialClips": 3},
        "rules": [{"name": "clips-test", "variants": [
                      {"name": "control", "percent": 50, "values": {}},
                      {"name": "two", "percent": 50, "values": {"WeaponInitialClips": 2}}]},
                  {"name": "five-clips", "percent": 10, "values": {"WeaponInitialClips": 5}}]},
        token)
    check(status == 200, "the rules were refused: %d %s" % (status, answer))
    wait_served(second, {"WeaponInitialClips": 3})
    version = answer["version"]
    deadline = time.time() + 10
    while served(second)[2] != str(version) and time.time() < deadline:
        time.sleep(0.05)
    rng = random.Random(7)
    installs = ["%032x" % rng.getrandbits(128) for _ in range(10000)]
    results = {}

    def fetch_all(url, out, part):
        import urllib.parse
        parts = urllib.parse.urlsplit(url)
        conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
        for install in part:
            out[install] = served(url, install, device_token(run, install), conn)[:2]
        conn.close()

    t = time.time()
    for url in (run.url, second):
        got = {}
        threads = [threading.Thread(target=fetch_all, args=(url, got, installs[i::4]))
                   for i in range(4)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        results[url] = got
    print("20,000 fetches in %.1f s" % (time.time() - t))
    first, other = results[run.url], results[second]
    check(all(len(r) == 10000 for r in results.values()), "a fetch is missing")
    differ = [i for i in installs if first[i] != other[i]]
    check(not differ, "%d installations got other values from the other collector, e.g. %s: "
          "%s / %s" % (len(differ), differ[:1], differ and first[differ[0]],
                       differ and other[differ[0]]))
    rollout = sum(1 for i in installs if first[i][0]["WeaponInitialClips"] == 5)
    two = sum(1 for i in installs if first[i][1] == "clips-test=two")
    control = sum(1 for i in installs if first[i][1] == "clips-test=control")
    print("in the 10 %% rollout: %d of 10,000; the experiment: %d two, %d control" %
          (rollout, two, control))
    check(900 <= rollout <= 1100, "%d of 10,000 in a 10 %% rollout" % rollout)
    check(two + control == 10000 and 4800 <= two <= 5200, "the experiment split %d/%d" %
          (two, control))
    # The later rule lies over the earlier: the rollout's 5 whatever the variant, else the
    # variant's value, else the base.
    for i in installs:
        values, experiments = first[i]
        check(values["WeaponInitialClips"] in (5, 2 if experiments == "clips-test=two" else 3),
              "%s got %s with %s" % (i, values, experiments))
    both = sum(1 for i in installs if first[i][0]["WeaponInitialClips"] == 5 and
               first[i][1] == "clips-test=two")
    check(350 <= both <= 650, "%d of the rollout's are in the variant two: the rules do not "
          "split on their own" % both)
    for install in installs[:20]:
        r = subprocess.run([str(run.be.collector_bin), "assign", "--install", install,
                            "--database", run.be.database()], capture_output=True, text=True)
        check(r.returncode == 0, "assign failed: " + r.stderr)
        told = json.loads(r.stdout)
        check(told["settings"] == first[install][0] and
              "clips-test=" + told["experiments"]["clips-test"] == first[install][1] and
              told["version"] == version,
              "assign told %s, the collector served %s" % (told, first[install]))
    print("kivra-collector assign tells what the collectors serve: %s" % r.stdout.strip()[:200])
    for install, offered in ((None, None), (installs[0], None), (installs[0], "0" * 64),
                             (installs[0], device_token(run, installs[1]))):
        values, experiments, _ = served(run.url, install, offered)
        check(values == {"WeaponInitialClips": 3} and experiments in ("", None),
              "a fetch with the token %r got %s %s" % (offered and offered[:6], values,
                                                      experiments))

    # An urgent version: the next batch's answer names it.
    install, device = register(run)
    batch = ('{"install": "%s", "batch": "%s-1-1", "sent_ms": 1, "events": [{"seq": 1, "t": 1, '
             '"name": "MainMenuLoaded", "params": {}}]}' % (install, install)).encode()
    headers = {"Content-Type": "application/json", "Authorization": "Bearer " + device}
    status, text, _ = post(run, batch, headers)
    check(status == 200 and "urgent" not in text, "a batch's answer said %s" % text)
    status, answer = admin(run.url, "PUT", "/admin/settings", {
        "who": "ana", "urgent": True, "comment": "a bad value out now",
        "settings": {"WeaponInitialClips": 4}}, token)
    check(status == 200 and answer["urgent"] is True, "the urgent version got %s" % answer)
    deadline = time.time() + 10
    while True:
        status, text, _ = post(run, batch, headers)
        if json.loads(text).get("settings") == {"version": answer["version"], "urgent": True}:
            break
        check(time.time() < deadline, "no batch's answer named the urgent version: %s" % text)
        time.sleep(0.1)
    print("ok: the batch's answer says %s" % text)


def experiment_in_play(run):
    """The game itself in an experiment: `kivra autoplay --collector` fetches with its token
    once it has registered, takes its variant's values, and sends one ExperimentAssigned event
    with the experiment and the variant, however many times it plays."""
    run.start(["--max-age", "10"])
    token = run.be.admin_token()
    status, answer = admin(run.url, "PUT", "/admin/settings", {
        "who": "ana", "settings": {"WeaponInitialClips": 3},
        "rules": [{"name": "clips-test", "variants": [
            {"name": "five", "percent": 100, "values": {"WeaponInitialClips": 5}}]}]}, token)
    check(status == 200, "the experiment was refused: %s" % answer)
    kivra = str(run.be.build / "src/app/kivra")
    data = pathlib.Path(run.tmp) / "game"
    data.mkdir()
    for _ in range(2):
        r = subprocess.run([kivra, "autoplay", "--levels", "1", "--collector", run.url,
                            "--data-dir", str(data)], capture_output=True, text=True, timeout=120)
        check(r.returncode == 0, "autoplay failed: " + r.stderr[-800:])
    left, numbered = queued(data)
    check(left == 0, "%d events left queued" % left)
    run.verify(numbered)
    check(json.loads((data / "remote-settings.json").read_text()) == {"WeaponInitialClips": 5},
          "the variant's values did not reach the data folder: %s" %
          (data / "remote-settings.json").read_text())
    rows = run.be.sql("SELECT params - 'App Version' FROM events WHERE name = "
                      "'ExperimentAssigned'")
    check(rows.splitlines() == ['{"variant": "five", "experiment": "clips-test"}'],
          "the ExperimentAssigned events: %r" % rows)
    print("ok: the variant's values in the data folder, one ExperimentAssigned %s" % rows)


SCENARIOS = {
    "settings_admin": (settings_admin, {}),
    "rollout_two_collectors": (rollout_two_collectors, {}),
    "experiment_in_play": (experiment_in_play, {}),
    "postgres_killed": (postgres_killed, {}),
    "forged_batches": (forged_batches, {}),
    "slow_headers": (slow_headers, {}),
    "postgres_and_loader_killed": (postgres_and_loader_killed, {}),
    "postgres_and_jetstream_killed": (postgres_and_jetstream_killed, {}),
    "poison_batches": (poison_batches, {}),
    "hostile_bodies": (hostile_bodies, {}),
    "small_stream": (small_stream, {}),
    "settings_file": (settings_file, {}),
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
