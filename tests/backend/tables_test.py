#!/usr/bin/env python3
"""The designer's tables and the dashboard's API against a hand-made set of events with known
answers: two installations over three days (one back on day 1 and not on day 7, the other back
on day 2 only), a level started three times and won once, one continue-after-death video, a
device whose clock runs ahead, and an experiment whose variant one installation changed. The
events go straight into the PostgreSQL the loader made, which splits their names into columns as
it does for rows written before the split. Exits 77 (CTest's skip) saying why when the servers cannot
start here.

  tables_test.py BUILD_DIR SCENARIO
"""

import importlib.machinery
import importlib.util
import json
import os
import pathlib
import shutil
import sys
import tempfile
import time
import urllib.error
import urllib.request

ROOT = pathlib.Path(__file__).resolve().parents[2]
_loader = importlib.machinery.SourceFileLoader("kivra_backend", str(ROOT / "scripts/backend"))
_spec = importlib.util.spec_from_loader("kivra_backend", _loader)
kb = importlib.util.module_from_spec(_spec)
_loader.exec_module(kb)

SKIP = 77
D0, D1, D2 = "2026-03-02", "2026-03-03", "2026-03-04"
A, B = "a" * 32, "b" * 32


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def same(got, want, what):
    check(got == want, "%s: %r, not %r" % (what, got, want))


# (installation, device time, name, params); the received time is the device's plus a second,
# except where a row gives its own.
def hand_made_events():
    ev = []

    def add(install, at, name, params=None, received=None):
        ev.append((install, at, name, params or {}, received))

    # A: day 0, one session: a level started, a death with a continue video, a death without,
    # a restart, a win, the menu (the variant told in between), a coin video.
    add(A, D0 + " 10:00:00", "MainMenuLoaded")
    add(A, D0 + " 10:00:05", "LoadSceneWithLoading_FromTo_0", {"To": "1"})
    add(A, D0 + " 10:00:05", "LoadSceneWithLoading_1")
    add(A, D0 + " 10:02:00", "ShowDeathMenu_Level1")
    add(A, D0 + " 10:02:02", "WatchAdForHealth_Level1")
    add(A, D0 + " 10:02:40", "HandleAdForHealth_FinishedOK_Level1")
    add(A, D0 + " 10:04:00", "ShowDeathMenu_Level1")
    add(A, D0 + " 10:04:10", "CloseMenuAndDie_Level1")
    add(A, D0 + " 10:04:12", "Restart_Level1")
    add(A, D0 + " 10:06:00", "EnemyKilledX", {"Level1": 3})
    add(A, D0 + " 10:06:01", "LevelEnd_Level1")
    add(A, D0 + " 10:06:01", "LevelEnd_Level1_tats", {"DeathCount": 0})
    add(A, D0 + " 10:06:09", "RatedWith_Level1_4")
    add(A, D0 + " 10:06:20", "GoToMainMenu_Level1")
    add(A, D0 + " 10:06:21", "ExperimentAssigned", {"experiment": "clips", "variant": "fewer"})
    add(A, D0 + " 10:06:21", "MainMenuLoaded")
    add(A, D0 + " 10:07:00", "ShowAdForCoin", {"SceneIndex": "MainMenu"})
    add(A, D0 + " 10:07:31", "AdFinished_type_Coin", {"SceneIndex": "MainMenu"})
    # The game started again 20 minutes later: a session of its own.
    add(A, D0 + " 10:27:00", "MainMenuLoaded")
    # Day 1: back; the level started a third time; 45 minutes away, then back in the level.
    add(A, D1 + " 09:00:00", "MainMenuLoaded")
    add(A, D1 + " 09:00:02", "ExperimentAssigned", {"experiment": "clips", "variant": "more"})
    add(A, D1 + " 09:00:05", "LoadSceneWithLoading_FromTo_0", {"To": "1"})
    add(A, D1 + " 09:00:05", "LoadSceneWithLoading_1")
    add(A, D1 + " 09:01:00", "OnApplicationPause_Level1", {"DeathCount": 0})
    add(A, D1 + " 09:46:00", "OnApplicationResume_Level1", {"DeathCount": 0})
    # B: day 0, Level2 started and a death without a video; back on day 2 only, with an ammo
    # video, and one event from a clock years ahead (it counts on the day it was received).
    add(B, D0 + " 12:00:00", "MainMenuLoaded")
    add(B, D0 + " 12:00:01", "ExperimentAssigned", {"experiment": "clips", "variant": "fewer"})
    add(B, D0 + " 12:00:05", "LoadSceneWithLoading_FromTo_0", {"To": "2"})
    add(B, D0 + " 12:00:05", "LoadSceneWithLoading_2")
    add(B, D0 + " 12:03:00", "ShowDeathMenu_Level2")
    add(B, D0 + " 12:03:00", "AdVideoNotReady_Level2")
    add(B, D0 + " 12:03:30", "GoToMainMenu_Level2")
    add(B, D0 + " 12:03:31", "MainMenuLoaded")
    add(B, D2 + " 12:00:00", "MainMenuLoaded")
    add(B, D2 + " 12:00:30", "AdFinished_type_Ammo", {"SceneIndex": "MainMenu"})
    add(B, "2030-01-01 00:00:00", "Pause_", {}, received=D2 + " 12:01:00")
    add(B, "2030-01-01 00:00:01", "LoadSceneInmediatly_x9", {}, received=D2 + " 12:01:00")
    return ev


def insert_events(be, events):
    rows = []
    seqs = {}
    for install, at, name, params, received in events:
        seqs[install] = seqs.get(install, 0) + 1
        params = dict(params, **{"App Version": "1.0"})
        rec = received or ("(timestamptz '%s+00' + interval '1 second')" % at)
        if received:
            rec = "timestamptz '%s+00'" % received
        rows.append("('%s', %d, '%s', '%s'::jsonb, timestamptz '%s+00', %s, 'hand-%d')" % (
            install, seqs[install], name, json.dumps(params), at, rec, seqs[install]))
    be.sql("INSERT INTO events (install_id, seq, name, params, device_time, received_time, "
           "batch_id) VALUES " + ",\n".join(rows))


def table(be, query):
    text = be.sql(query)
    return [tuple(r.split("|")) for r in text.splitlines() if r]


class Run:
    def __init__(self, build):
        self.tmp = tempfile.mkdtemp(prefix="kivra-tables-")
        self.be = kb.Backend(self.tmp, build)
        self.url = None

    def start(self, collector=False):
        self.be.start_nats()
        self.be.start_postgres()
        self.be.start_loader()
        deadline = time.time() + 30
        while self.be.sql("SELECT to_regclass('experiment_results') IS NOT NULL") != "t":
            check(time.time() < deadline, "the loader made no designer's tables: " +
                  self.be.read(pathlib.Path(self.tmp) / "loader.log")[-600:])
            time.sleep(0.1)
        insert_events(self.be, hand_made_events())
        # Rows written by hand get their names split by the loader soon after.
        deadline = time.time() + 30
        while self.be.sql("SELECT count(*) FROM events WHERE event IS NULL") != "0":
            check(time.time() < deadline, "the loader did not split the rows written by hand")
            time.sleep(0.1)
        if collector:
            self.url = self.be.start_collector(0)

    def stop(self):
        self.be.stop()


def designer_tables(run):
    run.start()
    be = run.be
    # The raw event stays as it came; the packed parameters are columns beside it.
    split = table(be, "SELECT name, event, coalesce(scene, '-'), coalesce(build_index::text, '-'), "
                      "coalesce(reward, '-'), coalesce(rating::text, '-'), app_version "
                      "FROM events WHERE install_id = '%s' OR seq > 9 ORDER BY install_id, seq" % A)
    by_name = {r[0]: r[1:] for r in split}
    for name, want in [
            ("MainMenuLoaded", ("MainMenuLoaded", "-", "-", "-", "-", "1.0")),
            ("LoadSceneWithLoading_FromTo_0", ("LoadSceneWithLoading_FromTo", "-", "0", "-", "-",
                                               "1.0")),
            ("LoadSceneWithLoading_1", ("LoadSceneWithLoading", "-", "1", "-", "-", "1.0")),
            ("HandleAdForHealth_FinishedOK_Level1", ("HandleAdForHealth_FinishedOK", "Level1",
                                                     "-", "-", "-", "1.0")),
            ("LevelEnd_Level1", ("LevelEnd", "Level1", "-", "-", "-", "1.0")),
            ("LevelEnd_Level1_tats", ("LevelEnd_tats", "Level1", "-", "-", "-", "1.0")),
            ("RatedWith_Level1_4", ("RatedWith", "Level1", "-", "-", "4", "1.0")),
            ("EnemyKilledX", ("EnemyKilledX", "Level1", "-", "-", "-", "1.0")),
            ("AdFinished_type_Coin", ("AdFinished_type", "MainMenu", "-", "Coin", "-", "1.0")),
            ("ShowAdForCoin", ("ShowAdForCoin", "MainMenu", "-", "-", "-", "1.0")),
            ("Pause_", ("Pause_", "-", "-", "-", "-", "1.0")),
            ("LoadSceneInmediatly_x9", ("LoadSceneInmediatly", "-", "-", "-", "-", "1.0"))]:
        same(by_name.get(name), want, "the split of " + name)
    same(be.sql("SELECT count(*) FROM events WHERE name LIKE 'ShowDeathMenu\\_%'"), "3",
         "raw names kept")

    same(table(be, "SELECT day, installations FROM daily_active_installations ORDER BY day"),
         [(D0, "2"), (D1, "1"), (D2, "1")], "daily_active_installations")
    same(table(be, "SELECT day, installations FROM new_installations_per_day ORDER BY day"),
         [(D0, "2")], "new_installations_per_day")
    # A: the game's start, its start again 20 minutes later, day 1's start, the return after
    # 45 minutes away; the main menu after leaving a level (with a variant told in between)
    # starts none. B: day 0 and day 2 (the clock ahead counts on day 2, a minute on).
    same(table(be, "SELECT install_id, day, events FROM sessions ORDER BY install_id, started"),
         [(A, D0, "17"), (A, D0, "1"), (A, D1, "4"), (A, D1, "1"), (B, D0, "7"), (B, D2, "4")],
         "sessions")
    same(table(be, "SELECT day, sessions, players FROM sessions_per_day ORDER BY day"),
         [(D0, "3", "2"), (D1, "2", "1"), (D2, "1", "1")], "sessions_per_day")
    same(table(be, "SELECT install_day, installations, day1_returned, day1_percent, "
                   "day7_returned, day7_percent FROM retention"),
         [(D0, "2", "1", "50.0", "0", "0.0")], "retention")
    same(table(be, "SELECT level, started, won, died, continued_with_video, installations "
                   "FROM level_funnel"),
         [("Level1", "3", "1", "2", "1", "1"), ("Level2", "1", "0", "1", "0", "1")],
         "level_funnel")
    same(table(be, "SELECT level, how, day FROM level_starts ORDER BY install_id, seq"),
         [("Level1", "LoadSceneWithLoading", D0), ("Level1", "Restart", D0),
          ("Level1", "LoadSceneWithLoading", D1), ("Level2", "LoadSceneWithLoading", D0)],
         "level_starts")
    same(table(be, "SELECT level, deaths, players FROM deaths_per_level ORDER BY level"),
         [("Level1", "2", "1"), ("Level2", "1", "1")], "deaths_per_level")
    same(table(be, "SELECT placement, videos, players FROM videos_per_placement ORDER BY 1"),
         [("Ammo", "1", "1"), ("Coin", "1", "1"), ("Continue", "1", "1")],
         "videos_per_placement")
    same(table(be, "SELECT day, coin_videos, installations FROM coins_per_day ORDER BY day"),
         [(D0, "1", "1")], "coins_per_day")
    same(table(be, "SELECT install_id, experiment, variant FROM latest_variants ORDER BY 1"),
         [(A, "clips", "more"), (B, "clips", "fewer")], "latest_variants")
    same(table(be, "SELECT variant, installations, sessions, levels_started, levels_won, deaths, "
                   "continues, videos, day1_percent FROM experiment_results ORDER BY variant"),
         [("fewer", "1", "2", "1", "0", "1", "0", "1", "0.0"),
          ("more", "1", "4", "3", "1", "2", "1", "2", "100.0")], "experiment_results")
    same(be.sql("SELECT count(*) FROM events_by_variant WHERE variant = 'more'"), "25",
         "events_by_variant")
    # A loader that starts again keeps every table and its rows.
    be.kill("loader")
    be.start_loader()
    time.sleep(1.0)
    same(table(be, "SELECT level, started, won FROM level_funnel"),
         [("Level1", "3", "1"), ("Level2", "1", "0")], "the funnel after the loader's restart")
    print("ok: every designer's table gives the hand-made answers")


def get(url, token=None, header=True):
    if token is not None and not header:
        url += ("&" if "?" in url else "?") + "token=" + token
    req = urllib.request.Request(url)
    if token is not None and header:
        req.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(req, timeout=20) as r:
            return r.status, dict(r.headers), r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read().decode()


def dashboard_api(run):
    run.start(collector=True)
    token = run.be.admin_token()
    api = run.url + "/admin/api/tables?from=%s&to=%s" % (D0, D2)
    # A missing or wrong token is refused, in the header or in the address, for the page too.
    for url, offered, header, what in [
            (api, None, True, "no token"), (api, "x" * 64, True, "a wrong token"),
            (api, token[:-1], True, "the token cut short"), (api, token + "0", True,
                                                             "the token and more"),
            (api, "wrong", False, "a wrong token in the address"),
            (run.url + "/admin/api/experiments", None, True, "no token (experiments)"),
            (run.url + "/admin/", None, True, "no token (the page)"),
            (run.url + "/admin/", "wrong", False, "a wrong token (the page)")]:
        status, headers, _ = get(url, offered, header)
        same(status, 401, what)
        check("Bearer" in headers.get("WWW-Authenticate", ""), what + ": no WWW-Authenticate")
    for query, what in [("from=2026-02-30", "February 30"), ("from=2026-03-02%27--", "a quote"),
                        ("from=%s&to=%s" % (D2, D0), "to before from"),
                        ("from=2024-01-01&to=2026-01-01", "two years")]:
        status, _, body = get(run.url + "/admin/api/tables?" + query, token)
        same(status, 400, what)
        check("error" in json.loads(body), what + ": no error named")
    # The page comes with the token in the address, under a policy that runs its script only.
    status, headers, body = get(run.url + "/admin/", token, header=False)
    same(status, 200, "the page")
    check("script-src 'nonce-" in headers.get("Content-Security-Policy", ""), "no policy")
    same(headers.get("Referrer-Policy"), "no-referrer", "the referrer policy")
    check("<svg" not in body and "Daily active installations" in body, "not the dashboard")

    status, _, body = get(api, token)
    same(status, 200, "the tables")
    t = json.loads(body)
    same([(d["day"], d["active"], d["new"], d["sessions"], d["coin_videos"]) for d in t["days"]],
         [(D0, 2, 2, 3, 1), (D1, 1, 0, 2, 0), (D2, 1, 0, 1, 0)], "days")
    same(t["retention"], [{"install_day": D0, "installations": 2, "day1_returned": 1,
                           "day1_percent": 50.0, "day7_returned": 0, "day7_percent": 0.0}],
         "retention")
    same([(f["level"], f["started"], f["won"], f["died"], f["continued"]) for f in t["funnel"]],
         [("Level1", 3, 1, 2, 1), ("Level2", 1, 0, 1, 0)], "funnel")
    same(t["videos"], [{"placement": "Ammo", "videos": 1}, {"placement": "Coin", "videos": 1},
                       {"placement": "Continue", "videos": 1}], "videos")
    # One day: only what happened on it.
    status, _, body = get(run.url + "/admin/api/tables?from=%s&to=%s" % (D1, D1), token)
    t = json.loads(body)
    same([(f["level"], f["started"], f["won"]) for f in t["funnel"]], [("Level1", 1, 0)],
         "day 1's funnel")
    same(t["retention"], [], "day 1's retention")
    # No range: the 30 days up to the last day with events.
    status, _, body = get(run.url + "/admin/api/tables", token)
    t = json.loads(body)
    same((t["from"], t["to"], len(t["days"])), ("2026-02-03", D2, 30), "the default range")

    status, _, body = get(run.url + "/admin/api/experiments?from=%s&to=%s" % (D0, D2), token)
    same(status, 200, "the experiments")
    x = json.loads(body)["experiments"]
    same([e["experiment"] for e in x], ["clips"], "experiments")
    same([(v["variant"], v["installations"], v["sessions"], v["levels_started"], v["levels_won"],
           v["deaths"], v["continues"], v["videos"], v["day1_percent"]) for v in x[0]["variants"]],
         [("fewer", 1, 2, 1, 0, 1, 0, 1, 0.0), ("more", 1, 4, 3, 1, 2, 1, 2, 100.0)], "variants")
    # The token reaches no log.
    for name in ["collector.log", "collector.out", "loader.log"]:
        check(token not in run.be.read(pathlib.Path(run.tmp) / name), "the token is in " + name)
    print("ok: the dashboard's API refuses a missing or wrong token and gives the tables' answers")


SCENARIOS = {f.__name__: f for f in [designer_tables, dashboard_api]}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    build = pathlib.Path(sys.argv[1])
    if not (build / "src/backend/kivra-collector").exists():
        print("skip: %s has no kivra-collector" % build)
        return SKIP
    run = Run(build)
    keep = False
    try:
        SCENARIOS[sys.argv[2]](run)
        return 0
    except kb.Unavailable as e:
        print("skip: %s" % e)
        return SKIP
    except Failure as e:
        keep = True
        print("FAIL: %s (logs in %s)" % (e, run.tmp))
        return 1
    finally:
        run.stop()
        # KIVRA_KEEP_BACKEND_RUNS=1 keeps the folder and its logs.
        if not keep and os.environ.get("KIVRA_KEEP_BACKEND_RUNS") != "1":
            shutil.rmtree(run.tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
