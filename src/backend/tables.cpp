#include "backend/tables.h"

namespace kivra::backend {

// The designer's tables, made by the loader after the events table (under the same advisory
// lock, so loaders that start together do not race).
//
// Event names that pack a parameter ("ShowDeathMenu_Level2", "LoadSceneWithLoading_3",
// "AdFinished_type_Coin", "RatedWith_Level1_4") are split into columns beside the raw name and
// parameters, which stay as they came: the loader splits each row it writes
// (backend/event_split.h), and fills the rows that lack the split (older rows, rows written by
// hand) when it has time.
//
// Days are UTC days of the event's time: the device's time, or the time the collector received
// it when the device's clock claims a later moment (a clock set ahead cannot put events into
// days that have not come).
const char* const kTablesSql = R"sql(
BEGIN;
SELECT pg_advisory_xact_lock(727001);

-- The split columns (filled by the loader; plain columns, so adding them is instant) and the
-- event's time and day (computed by PostgreSQL, added once: that rewrites the table).
ALTER TABLE events
    ADD COLUMN IF NOT EXISTS event text,
    ADD COLUMN IF NOT EXISTS scene text,
    ADD COLUMN IF NOT EXISTS build_index integer,
    ADD COLUMN IF NOT EXISTS reward text,
    ADD COLUMN IF NOT EXISTS rating integer,
    ADD COLUMN IF NOT EXISTS app_version text;
DO $do$ BEGIN
    IF NOT EXISTS (SELECT 1 FROM information_schema.columns
                   WHERE table_schema = current_schema() AND table_name = 'events'
                     AND column_name = 'day') THEN
        ALTER TABLE events
            ADD COLUMN event_time timestamptz
                GENERATED ALWAYS AS (least(device_time, received_time)) STORED,
            ADD COLUMN day date
                GENERATED ALWAYS AS ((least(device_time, received_time) AT TIME ZONE 'UTC')::date)
                STORED;
    END IF;
END $do$;
-- The rows not split yet (stored before the split, or written by hand): the loader fills them.
CREATE INDEX IF NOT EXISTS events_unsplit ON events (install_id, seq) WHERE event IS NULL;
-- The dashboard asks by day. (One index more costs the loader a sixth of its time per row.)
CREATE INDEX IF NOT EXISTS events_day ON events (day);

-- The game's levels: their scenes, build indices and numbers in play order.
CREATE TABLE IF NOT EXISTS levels (
    build_index integer PRIMARY KEY,
    scene       text    NOT NULL UNIQUE,
    number      integer NOT NULL UNIQUE
);
INSERT INTO levels VALUES (1, 'Level1', 1), (2, 'Level2', 2), (3, 'Level3', 3),
                          (4, 'Level4', 4), (5, 'Level5', 5)
    ON CONFLICT DO NOTHING;

-- Installations: the first day each was seen, and whether it came back on day 1 and day 7.
CREATE OR REPLACE VIEW installations AS
    SELECT f.install_id, f.install_day, f.first_seen, f.last_seen, f.events,
           EXISTS (SELECT 1 FROM events e WHERE e.install_id = f.install_id
                                              AND e.day = f.install_day + 1) AS returned_day1,
           EXISTS (SELECT 1 FROM events e WHERE e.install_id = f.install_id
                                              AND e.day = f.install_day + 7) AS returned_day7
    FROM (SELECT install_id, min(day) AS install_day, min(event_time) AS first_seen,
                 max(event_time) AS last_seen, count(*) AS events
          FROM events GROUP BY install_id) f;

CREATE OR REPLACE VIEW daily_active_installations AS
    SELECT day, count(DISTINCT install_id) AS installations FROM events GROUP BY day;

CREATE OR REPLACE VIEW new_installations_per_day AS
    SELECT install_day AS day, count(*) AS installations FROM installations GROUP BY install_day;

-- A session starts at the application's start (the main menu loaded other than by leaving a
-- level for it) or at the first event after 30 minutes away. The device's own reports
-- (variants, dropped events) start none.
CREATE OR REPLACE VIEW session_events AS
    SELECT install_id, seq, event_time, day,
           sum(starts::integer) OVER (PARTITION BY install_id ORDER BY seq) AS session
    FROM (SELECT install_id, seq, event_time, day,
                 lag(seq) OVER w IS NULL
                 OR event_time - lag(event_time) OVER w > interval '30 minutes'
                 OR (event = 'MainMenuLoaded'
                     AND lag(event) OVER w IS DISTINCT FROM 'GoToMainMenu') AS starts
          FROM events
          WHERE event NOT IN ('ExperimentAssigned', 'AnalyticsEventsDropped')
          WINDOW w AS (PARTITION BY install_id ORDER BY seq)) marked;

CREATE OR REPLACE VIEW sessions AS
    SELECT install_id, session, min(event_time) AS started, max(event_time) AS ended,
           (min(event_time) AT TIME ZONE 'UTC')::date AS day, count(*) AS events
    FROM session_events GROUP BY install_id, session;

CREATE OR REPLACE VIEW sessions_per_day AS
    SELECT day, count(*) AS sessions, count(DISTINCT install_id) AS players
    FROM sessions GROUP BY day;

-- Day-1 and day-7 retention by install day: of the installations first seen that day, the share
-- seen again exactly 1 (7) days later; empty while that day has not come yet.
CREATE OR REPLACE VIEW retention AS
    SELECT install_day, count(*) AS installations,
           count(*) FILTER (WHERE returned_day1) AS day1_returned,
           CASE WHEN install_day + 1 <= (now() AT TIME ZONE 'UTC')::date
                THEN round(100.0 * count(*) FILTER (WHERE returned_day1) / count(*), 1) END
               AS day1_percent,
           count(*) FILTER (WHERE returned_day7) AS day7_returned,
           CASE WHEN install_day + 7 <= (now() AT TIME ZONE 'UTC')::date
                THEN round(100.0 * count(*) FILTER (WHERE returned_day7) / count(*), 1) END
               AS day7_percent
    FROM installations GROUP BY install_day;

-- Each start of a level: from the menu (through the loading scene), a direct load, a restart,
-- or "Continue" on the level-end screen, which goes on to the next level.
CREATE OR REPLACE VIEW level_starts AS
    SELECT e.install_id, e.seq, e.event_time, e.day, l.scene AS level, l.number, e.event AS how
    FROM events e JOIN levels l ON l.build_index = e.build_index
    WHERE e.event IN ('LoadSceneWithLoading', 'LoadSceneInmediatly')
    UNION ALL
    SELECT e.install_id, e.seq, e.event_time, e.day, l.scene, l.number, e.event
    FROM events e JOIN levels l ON l.scene = e.scene WHERE e.event = 'Restart'
    UNION ALL
    SELECT e.install_id, e.seq, e.event_time, e.day, n.scene, n.number, e.event
    FROM events e JOIN levels l ON l.scene = e.scene JOIN levels n ON n.number = l.number + 1
    WHERE e.event = 'LevelEndContinue';

CREATE OR REPLACE VIEW level_funnel_per_day AS
    SELECT day, level, sum(started) AS started, sum(won) AS won, sum(died) AS died,
           sum(continued) AS continued
    FROM (SELECT day, level, 1 AS started, 0 AS won, 0 AS died, 0 AS continued FROM level_starts
          UNION ALL
          SELECT day, scene, 0, (event = 'LevelEnd')::integer, (event = 'ShowDeathMenu')::integer,
                 (event = 'HandleAdForHealth_FinishedOK')::integer
          FROM events WHERE event IN ('LevelEnd', 'ShowDeathMenu', 'HandleAdForHealth_FinishedOK')
         ) f
    GROUP BY day, level;

-- Per level: started, won, died, continued after death by watching a video.
CREATE OR REPLACE VIEW level_funnel AS
    SELECT f.level, sum(f.started) AS started, sum(f.won) AS won, sum(f.died) AS died,
           sum(f.continued) AS continued_with_video,
           (SELECT count(DISTINCT s.install_id) FROM level_starts s WHERE s.level = f.level)
               AS installations
    FROM level_funnel_per_day f LEFT JOIN levels l ON l.scene = f.level
    GROUP BY f.level, l.number ORDER BY l.number NULLS LAST, f.level;

CREATE OR REPLACE VIEW deaths_per_level AS
    SELECT scene AS level, count(*) AS deaths, count(DISTINCT install_id) AS players
    FROM events WHERE event = 'ShowDeathMenu' GROUP BY scene;

-- Videos watched to the end, by what they were for; "Continue" is the one after a death.
CREATE OR REPLACE VIEW videos_per_day AS
    SELECT day, CASE WHEN event = 'AdFinished_type' THEN reward ELSE 'Continue' END AS placement,
           count(*) AS videos, count(DISTINCT install_id) AS installations
    FROM events WHERE event IN ('AdFinished_type', 'HandleAdForHealth_FinishedOK')
    GROUP BY 1, 2;

CREATE OR REPLACE VIEW videos_per_placement AS
    SELECT CASE WHEN event = 'AdFinished_type' THEN reward ELSE 'Continue' END AS placement,
           count(*) AS videos, count(DISTINCT install_id) AS players
    FROM events WHERE event IN ('AdFinished_type', 'HandleAdForHealth_FinishedOK')
    GROUP BY 1;

-- Coins: the game reports coins only as the coin videos watched (each grants the menu's coin
-- reward); coins picked up in a level and coins spent on heroes are not among its events.
CREATE OR REPLACE VIEW coins_per_day AS
    SELECT day, count(*) AS coin_videos, count(DISTINCT install_id) AS installations
    FROM events WHERE event = 'AdFinished_type' AND reward = 'Coin' GROUP BY day;

-- Experiments: every assignment a device reported, and each installation's latest variant per
-- experiment; an installation's events count under its latest variant. Day-1 retention counts
-- the installations whose day 1 has come.
CREATE OR REPLACE VIEW experiment_assignments AS
    SELECT install_id, seq, event_time, day, params->>'experiment' AS experiment,
           params->>'variant' AS variant
    FROM events
    WHERE name = 'ExperimentAssigned' AND jsonb_typeof(params->'experiment') = 'string'
      AND jsonb_typeof(params->'variant') = 'string';

CREATE OR REPLACE VIEW latest_variants AS
    SELECT DISTINCT ON (install_id, experiment) install_id, experiment, variant,
           event_time AS assigned
    FROM experiment_assignments ORDER BY install_id, experiment, seq DESC;

CREATE OR REPLACE VIEW events_by_variant AS
    SELECT v.experiment, v.variant, e.*
    FROM latest_variants v JOIN events e ON e.install_id = v.install_id;

CREATE OR REPLACE VIEW experiment_results AS
    SELECT v.experiment, v.variant, count(*) AS installations,
           coalesce(sum(s.sessions), 0) AS sessions,
           coalesce(sum(f.started), 0) AS levels_started, coalesce(sum(f.won), 0) AS levels_won,
           coalesce(sum(f.died), 0) AS deaths, coalesce(sum(f.continued), 0) AS continues,
           coalesce(sum(f.videos), 0) AS videos,
           round(100.0 * count(*) FILTER (WHERE i.returned_day1)
                 / nullif(count(*) FILTER (WHERE i.install_day + 1
                                                 <= (now() AT TIME ZONE 'UTC')::date), 0), 1)
               AS day1_percent
    FROM latest_variants v
    JOIN installations i ON i.install_id = v.install_id
    LEFT JOIN (SELECT install_id, count(*) AS sessions FROM sessions GROUP BY 1) s
        ON s.install_id = v.install_id
    LEFT JOIN (SELECT install_id,
                      (SELECT count(*) FROM level_starts l WHERE l.install_id = e.install_id)
                          AS started,
                      count(*) FILTER (WHERE event = 'LevelEnd') AS won,
                      count(*) FILTER (WHERE event = 'ShowDeathMenu') AS died,
                      count(*) FILTER (WHERE event = 'HandleAdForHealth_FinishedOK') AS continued,
                      count(*) FILTER (WHERE event IN ('AdFinished_type',
                                                       'HandleAdForHealth_FinishedOK')) AS videos
               FROM events e GROUP BY install_id) f ON f.install_id = v.install_id
    GROUP BY v.experiment, v.variant;
COMMIT;
)sql";

}  // namespace kivra::backend
