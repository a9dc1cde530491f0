#!/usr/bin/env python3
"""The back end for the dashboard's browser test (web/dashboard_test.js): scripts/backend's
JetStream, PostgreSQL, loader and collector on 127.0.0.1, then one bot game sent to the collector
(`kivra autoplay --levels 1-2 --skill novice --collector URL`: it dies, watches the
continue video, wins and goes on) and loaded into PostgreSQL, in an experiment set through the
settings API (`PUT /admin/settings`) whose one variant the bot's game gets and reports.

  dashboard_servers.py BUILD_DIR

Prints one JSON line once all of it is in: {"url": COLLECTOR, "token": ADMIN_TOKEN, "day": DAY,
"expect": {...}}, the bot's numbers counted from the raw event names (not through the designer's
tables), or {"skip": WHY} where the servers cannot start here. It stops everything it started
at the end of its standard input.
"""

import importlib.machinery
import importlib.util
import json
import pathlib
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = pathlib.Path(__file__).resolve().parents[2]
_loader = importlib.machinery.SourceFileLoader("kivra_backend", str(ROOT / "scripts/backend"))
_spec = importlib.util.spec_from_loader("kivra_backend", _loader)
kb = importlib.util.module_from_spec(_spec)
_loader.exec_module(kb)


def say(value):
    print(json.dumps(value), flush=True)


def numbered(data_dir):
    db = sqlite3.connect(str(data_dir / "analytics-queue.sqlite"))
    try:
        return (db.execute("SELECT count(*) FROM events").fetchone()[0],
                int(db.execute("SELECT value FROM meta WHERE key='next_seq'").fetchone()[0]) - 1)
    finally:
        db.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = pathlib.Path(sys.argv[1])
    kivra = build / "src/app/kivra"
    if not (build / "src/backend/kivra-collector").exists() or not kivra.exists():
        say({"skip": "%s has no kivra and kivra-collector (build the debug preset first)" % build})
        return 0
    folder = pathlib.Path(tempfile.mkdtemp(prefix="kivra-dashboard-"))
    backend = kb.Backend(str(folder), build)
    keep = False
    try:
        try:
            backend.start_nats()
            backend.start_postgres()
            backend.start_loader()
            url = backend.start_collector(0)
        except kb.Unavailable as e:
            say({"skip": str(e)})
            return 0
        # An experiment every installation is in, set through the settings API: the bot's game
        # gets its variant and reports it.
        request = urllib.request.Request(
            url + "/admin/settings", method="PUT", data=json.dumps({
                "who": "dashboard test", "comment": "an experiment for the dashboard",
                "settings": {"WeaponInitialClips": 3},
                "rules": [{"name": "clips", "variants": [
                    {"name": "more", "percent": 100, "values": {"WeaponInitialClips": 5}}]}],
            }).encode(), headers={"Authorization": "Bearer " + backend.admin_token(),
                                  "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=20) as answer:
            answer.read()
        game = folder / "game"
        game.mkdir()
        r = subprocess.run([str(kivra), "autoplay", "--levels", "1-2", "--skill", "novice", "--collector", url,
                            "--data-dir", str(game)], capture_output=True, text=True,
                           timeout=180)
        if r.returncode != 0:
            raise RuntimeError("the bot's game failed: " + r.stderr[-600:])
        left, sent = numbered(game)
        if left:
            raise RuntimeError("%d of the bot's events are still queued" % left)
        deadline = time.time() + 60
        while backend.sql("SELECT count(*) FROM events") != str(sent):
            if time.time() > deadline:
                raise RuntimeError("the bot's %d events did not all reach PostgreSQL" % sent)
            time.sleep(0.1)
        if backend.sql("SELECT params->>'variant' FROM events "
                       "WHERE name = 'ExperimentAssigned'") != "more":
            raise RuntimeError("the bot's game reported no variant of the experiment")

        def count(where):
            return int(backend.sql("SELECT count(*) FROM events WHERE " + where))

        # Per level: its starts (from the menu, direct, a restart, or "Continue" from the
        # level before), wins, deaths and continues after a death with a video.
        levels = {}
        for n in range(1, 6):
            scene = "Level%d" % n
            row = {
                "started": count("name IN ('LoadSceneWithLoading_%d', 'LoadSceneInmediatly_%d', "
                                 "'Restart_%s', 'LevelEndContinue_Level%d')"
                                 % (n, n, scene, n - 1)),
                "won": count("name = 'LevelEnd_%s'" % scene),
                "died": count("name = 'ShowDeathMenu_%s'" % scene),
                "continued": count("name = 'HandleAdForHealth_FinishedOK_%s'" % scene),
            }
            if any(row.values()):
                levels[scene] = row
        expect = {
            "installations": int(backend.sql("SELECT count(DISTINCT install_id) FROM events")),
            "levels": levels,
            "videos": count("name LIKE 'AdFinished\\_type\\_%' OR "
                            "name LIKE 'HandleAdForHealth\\_FinishedOK\\_%'"),
            "menus": count("name = 'MainMenuLoaded'"),
            "events": sent,
        }
        day = backend.sql("SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD')")
        say({"url": url, "token": backend.admin_token(), "day": day, "expect": expect})
        for _ in sys.stdin:
            pass
    except Exception as e:  # the test shows it, and the logs stay for a look
        keep = True
        say({"error": "%s (logs in %s)" % (e, folder)})
        return 1
    finally:
        backend.stop()
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
