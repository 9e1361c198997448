-- The summaries' triggers at a lower cost per upload.

-- The hourly moments need no station: the charts and the alarms sum every station's. Per
-- station, an hour held about one run of each measurement, so the summary cost about as much
-- as the rows it summed; per hour it is one row a measurement, and no run need be looked up.
DROP TABLE IF EXISTS measurement_hours;
CREATE TABLE measurement_hours (
    hour       timestamptz      NOT NULL,
    test_index integer          NOT NULL,
    name       text             NOT NULL,
    n          bigint           NOT NULL DEFAULT 0,
    sum        double precision NOT NULL DEFAULT 0,
    sum_sq     double precision NOT NULL DEFAULT 0,
    low        double precision,
    high       double precision,
    unusable   bigint           NOT NULL DEFAULT 0,
    PRIMARY KEY (name, test_index, hour)
);
CREATE INDEX measurement_hours_hour ON measurement_hours (hour);

CREATE OR REPLACE FUNCTION zorvane_measurement_rows() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    INSERT INTO measurement_hours AS m (hour, test_index, name, n, sum, sum_sq, low, high,
                                        unusable)
        SELECT zorvane_hour(a.run_start), a.test_index, a.name, count(*), sum(a.value),
               sum(a.value * a.value), min(a.value), max(a.value), 0
        FROM added a WHERE a.name !~ '^A/D[12]\.(gain|offset|noise)$'
        GROUP BY 1, 2, 3
    ON CONFLICT (name, test_index, hour) DO UPDATE SET n = m.n + EXCLUDED.n,
        sum = m.sum + EXCLUDED.sum, sum_sq = m.sum_sq + EXCLUDED.sum_sq,
        low = least(m.low, EXCLUDED.low), high = greatest(m.high, EXCLUDED.high);
    RETURN NULL;
END
$$;

-- The converters' fits take their test from the test line they belong to, which the same
-- upload stored before them.
CREATE OR REPLACE FUNCTION zorvane_measurement_fits() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    INSERT INTO measurement_hours AS m (hour, test_index, name, n, sum, sum_sq, low, high,
                                        unusable)
        SELECT zorvane_hour(f.run_start), coalesce(t.test_index, -1),
               'A/D' || f.converter || '.' || v.name, count(w.value), coalesce(sum(w.value), 0),
               coalesce(sum(w.value * w.value), 0), min(w.value), max(w.value),
               count(*) - count(w.value)
        FROM added f
        LEFT JOIN LATERAL (SELECT test_index FROM tests t WHERE t.run_id = f.run_id
                           AND t.line = f.line AND t.run_start = f.run_start LIMIT 1) t ON true
        CROSS JOIN LATERAL (VALUES ('gain', f.gain), ('offset', f.offset_lsb),
                                   ('noise', f.noise_rms)) v (name, raw)
        CROSS JOIN LATERAL (SELECT CASE WHEN f.state = 'working' THEN v.raw END AS value) w
        GROUP BY 1, 2, 3
    ON CONFLICT (name, test_index, hour) DO UPDATE SET n = m.n + EXCLUDED.n,
        sum = m.sum + EXCLUDED.sum, sum_sq = m.sum_sq + EXCLUDED.sum_sq,
        low = least(m.low, EXCLUDED.low), high = greatest(m.high, EXCLUDED.high),
        unusable = m.unusable + EXCLUDED.unusable;
    RETURN NULL;
END
$$;

INSERT INTO measurement_hours (hour, test_index, name, n, sum, sum_sq, low, high, unusable)
    SELECT zorvane_hour(f.run_start), coalesce(t.test_index, -1),
           'A/D' || f.converter || '.' || v.name, count(w.value), coalesce(sum(w.value), 0),
           coalesce(sum(w.value * w.value), 0), min(w.value), max(w.value),
           count(*) - count(w.value)
    FROM converter_fits f
    LEFT JOIN tests t ON t.run_id = f.run_id AND t.line = f.line AND t.run_start = f.run_start
    CROSS JOIN LATERAL (VALUES ('gain', f.gain), ('offset', f.offset_lsb),
                               ('noise', f.noise_rms)) v (name, raw)
    CROSS JOIN LATERAL (SELECT CASE WHEN f.state = 'working' THEN v.raw END AS value) w
    GROUP BY 1, 2, 3;
INSERT INTO measurement_hours (hour, test_index, name, n, sum, sum_sq, low, high, unusable)
    SELECT zorvane_hour(run_start), test_index, name, count(*), sum(value), sum(value * value),
           min(value), max(value), 0
    FROM measurements WHERE name !~ '^A/D[12]\.(gain|offset|noise)$'
    GROUP BY 1, 2, 3;
GRANT SELECT ON measurement_hours TO zorvane_reader, zorvane_station;

-- A statement's new runs: each board's earliest and latest run of the batch at each station
-- and on the line, beside what the board had before (looked up row by row through the keys:
-- the planner knows nothing of a transition table's size, and a join of two of them goes
-- row against row). The counts move first, from what the boards had; then the boards' first
-- and last runs become the earlier and the later, each upsert changing only its own half.
CREATE OR REPLACE FUNCTION zorvane_yield_runs_added() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    changes jsonb;
BEGIN
    -- Two uploads with runs of one board take turns here, in serial order.
    PERFORM pg_advisory_xact_lock(hashtext('zorvane_board ' || serial))
        FROM (SELECT DISTINCT serial FROM added WHERE serial <> '' ORDER BY 1) s;

    WITH b AS (
        SELECT serial, station, start_time, run_id, coalesce(lot, '') AS lt,
               coalesce(work_order, '') AS wo, zorvane_run_passed(interrupted, status)::int AS p
        FROM added),
    sf AS (SELECT DISTINCT ON (serial, station) * FROM b WHERE serial <> ''
           ORDER BY serial, station, start_time, run_id),
    sl AS (SELECT DISTINCT ON (serial, station) * FROM b WHERE serial <> ''
           ORDER BY serial, station, start_time DESC, run_id DESC),
    lf AS (SELECT DISTINCT ON (serial) * FROM b WHERE serial <> ''
           ORDER BY serial, start_time, run_id),
    ll AS (SELECT DISTINCT ON (serial) * FROM b WHERE serial <> ''
           ORDER BY serial, start_time DESC, run_id DESC),
    -- n: the batch's run; o_*: the board's run it may take the place of (NULL for none).
    sfo AS (SELECT n.*, o.* FROM sf n LEFT JOIN LATERAL (
                SELECT s.first_start AS o_start, s.first_run_id AS o_run, s.station AS o_station,
                       s.first_lot AS o_lot, s.first_order AS o_order, s.first_passed::int AS o_p
                FROM yield_station_boards s WHERE s.serial = n.serial AND s.station = n.station) o
            ON true),
    slo AS (SELECT n.*, o.* FROM sl n LEFT JOIN LATERAL (
                SELECT s.last_start AS o_start, s.last_run_id AS o_run, s.station AS o_station,
                       s.last_lot AS o_lot, s.last_order AS o_order, s.last_passed::int AS o_p
                FROM yield_station_boards s WHERE s.serial = n.serial AND s.station = n.station) o
            ON true),
    lfo AS (SELECT n.*, o.* FROM lf n LEFT JOIN LATERAL (
                SELECT l.first_start AS o_start, l.first_run_id AS o_run,
                       l.first_station AS o_station, l.first_lot AS o_lot,
                       l.first_order AS o_order, l.first_passed::int AS o_p
                FROM yield_line_boards l WHERE l.serial = n.serial) o ON true),
    llo AS (SELECT n.*, o.* FROM ll n LEFT JOIN LATERAL (
                SELECT l.last_start AS o_start, l.last_run_id AS o_run,
                       l.last_station AS o_station, l.last_lot AS o_lot, l.last_order AS o_order,
                       l.last_passed::int AS o_p
                FROM yield_line_boards l WHERE l.serial = n.serial) o ON true),
    -- Which of them take the place of what the board had (its first earlier, its last later).
    moved AS (
        SELECT 'sf' AS k, * FROM sfo
            WHERE o_start IS NULL OR (start_time, run_id) < (o_start, o_run)
        UNION ALL SELECT 'sl', * FROM slo
            WHERE o_start IS NULL OR (start_time, run_id) > (o_start, o_run)
        UNION ALL SELECT 'lf', * FROM lfo
            WHERE o_start IS NULL OR (start_time, run_id) < (o_start, o_run)
        UNION ALL SELECT 'll', * FROM llo
            WHERE o_start IS NULL OR (start_time, run_id) > (o_start, o_run)),
    -- Every run counts once; a run that takes a place counts +1 in its kind's columns (sf, sl,
    -- lf, ll and their passed), the run it displaces -1.
    x AS (
        SELECT jsonb_build_object('at', start_time, 'station', station, 'lot', lt,
                                  'work_order', wo, 'runs', 1, 'board_runs', (serial <> '')::int,
                                  'passed_runs', p) AS change FROM b
        UNION ALL
        SELECT jsonb_build_object('at', start_time, 'station', station, 'lot', lt,
                                  'work_order', wo, k, 1, k || 'p', p) FROM moved
        UNION ALL
        SELECT jsonb_build_object('at', o_start, 'station', o_station, 'lot', o_lot,
                                  'work_order', o_order, k, -1, k || 'p', -o_p) FROM moved
        WHERE o_start IS NOT NULL)
    SELECT jsonb_agg(change) INTO changes FROM x;
    PERFORM zorvane_yield_add(changes);

    INSERT INTO yield_station_boards AS s
        SELECT serial, station, start_time, run_id, coalesce(lot, ''), coalesce(work_order, ''),
               zorvane_run_passed(interrupted, status), start_time, run_id, coalesce(lot, ''),
               coalesce(work_order, ''), zorvane_run_passed(interrupted, status)
        FROM (SELECT DISTINCT ON (serial, station) * FROM added WHERE serial <> ''
              ORDER BY serial, station, start_time, run_id) f
    ON CONFLICT (serial, station) DO UPDATE SET first_start = EXCLUDED.first_start,
        first_run_id = EXCLUDED.first_run_id, first_lot = EXCLUDED.first_lot,
        first_order = EXCLUDED.first_order, first_passed = EXCLUDED.first_passed
        WHERE (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id);
    INSERT INTO yield_station_boards AS s
        SELECT serial, station, start_time, run_id, coalesce(lot, ''), coalesce(work_order, ''),
               zorvane_run_passed(interrupted, status), start_time, run_id, coalesce(lot, ''),
               coalesce(work_order, ''), zorvane_run_passed(interrupted, status)
        FROM (SELECT DISTINCT ON (serial, station) * FROM added WHERE serial <> ''
              ORDER BY serial, station, start_time DESC, run_id DESC) l
    ON CONFLICT (serial, station) DO UPDATE SET last_start = EXCLUDED.last_start,
        last_run_id = EXCLUDED.last_run_id, last_lot = EXCLUDED.last_lot,
        last_order = EXCLUDED.last_order, last_passed = EXCLUDED.last_passed
        WHERE (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id);
    INSERT INTO yield_line_boards AS s
        SELECT serial, start_time, run_id, station, coalesce(lot, ''), coalesce(work_order, ''),
               zorvane_run_passed(interrupted, status), start_time, run_id, station,
               coalesce(lot, ''), coalesce(work_order, ''), zorvane_run_passed(interrupted, status)
        FROM (SELECT DISTINCT ON (serial) * FROM added WHERE serial <> ''
              ORDER BY serial, start_time, run_id) f
    ON CONFLICT (serial) DO UPDATE SET first_start = EXCLUDED.first_start,
        first_run_id = EXCLUDED.first_run_id, first_station = EXCLUDED.first_station,
        first_lot = EXCLUDED.first_lot, first_order = EXCLUDED.first_order,
        first_passed = EXCLUDED.first_passed
        WHERE (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id);
    INSERT INTO yield_line_boards AS s
        SELECT serial, start_time, run_id, station, coalesce(lot, ''), coalesce(work_order, ''),
               zorvane_run_passed(interrupted, status), start_time, run_id, station,
               coalesce(lot, ''), coalesce(work_order, ''), zorvane_run_passed(interrupted, status)
        FROM (SELECT DISTINCT ON (serial) * FROM added WHERE serial <> ''
              ORDER BY serial, start_time DESC, run_id DESC) l
    ON CONFLICT (serial) DO UPDATE SET last_start = EXCLUDED.last_start,
        last_run_id = EXCLUDED.last_run_id, last_station = EXCLUDED.last_station,
        last_lot = EXCLUDED.last_lot, last_order = EXCLUDED.last_order,
        last_passed = EXCLUDED.last_passed
        WHERE (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id);
    RETURN NULL;
END
$$;
