#!/usr/bin/env python3
"""The back end for the web build's browser test (web/backend_test.js): the same JetStream,
PostgreSQL, loader and collector as scripts/backend and the fault tests, on 127.0.0.1, with the
collector answering cross-origin requests for one page's origin only. The settings file is the
first settings version; the second puts every installation in the variant "five" of the
experiment "web-test" ({"WeaponInitialClips": 5}), which only a fetch with the installation's
token gets.

  web_servers.py BUILD_DIR ORIGIN SETTINGS_FILE

Prints one JSON line: {"url": COLLECTOR} once all of it runs, or {"skip": WHY} where the servers
cannot start here. Then reads lines from its standard input:
  events    answers {"events": [[install_id, seq, name], ...]}, every stored event
At the end of its input it stops everything it started.
"""

import importlib.machinery
import importlib.util
import json
import pathlib
import shutil
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
_loader = importlib.machinery.SourceFileLoader("kivra_backend", str(ROOT / "scripts/backend"))
_spec = importlib.util.spec_from_loader("kivra_backend", _loader)
kb = importlib.util.module_from_spec(_spec)
_loader.exec_module(kb)


def say(value):
    print(json.dumps(value), flush=True)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    build, origin, settings = sys.argv[1:]
    collector = pathlib.Path(build) / "src/backend/kivra-collector"
    if not collector.exists():
        say({"skip": "%s is not built (build the debug preset first)" % collector})
        return 0
    folder = tempfile.mkdtemp(prefix="kivra-web-backend-")
    backend = kb.Backend(folder, build)
    keep = False
    try:
        try:
            backend.start_nats()
            backend.start_postgres()
            backend.start_loader()
            url = backend.start_collector(0, ["--allow-origin", origin, "--settings", settings,
                                              "--max-age", "60"])
        except kb.Unavailable as e:
            say({"skip": str(e)})
            return 0
        import urllib.request
        rules = [{"name": "web-test", "variants": [
            {"name": "five", "percent": 100, "values": {"WeaponInitialClips": 5}}]}]
        base = json.loads(pathlib.Path(settings).read_text())
        put = urllib.request.Request(url + "/admin/settings", method="PUT", data=json.dumps({
            "who": "web test", "settings": base, "rules": rules}).encode(), headers={
            "Authorization": "Bearer " + backend.admin_token()})
        urllib.request.urlopen(put, timeout=10).read()
        say({"url": url})
        for line in sys.stdin:
            if line.strip() == "events":
                text = backend.sql("SELECT install_id, seq, name FROM events ORDER BY install_id, seq")
                rows = [r.split("|", 2) for r in text.splitlines() if r]
                say({"events": [[r[0], int(r[1]), r[2]] for r in rows]})
            else:
                say({"error": "unknown command %r" % line.strip()})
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
