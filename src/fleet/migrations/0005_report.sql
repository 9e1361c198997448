-- What the fleet report and the alarms read: the lot and work order of a run as columns,
-- summaries that the database keeps as runs arrive and close (so a report over years of runs
-- reads hours, not runs), and views for dashboards.

-- The lot and work order come from the header's meta (--meta lot=... workOrder=...).
ALTER TABLE runs ADD COLUMN IF NOT EXISTS lot text;
ALTER TABLE runs ADD COLUMN IF NOT EXISTS work_order text;

CREATE OR REPLACE FUNCTION zorvane_run_meta() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
    NEW.lot := nullif(NEW.header::jsonb -> 'meta' ->> 'lot', '');
    NEW.work_order := nullif(NEW.header::jsonb -> 'meta' ->> 'workOrder', '');
    RETURN NEW;
END
$$;
CREATE OR REPLACE TRIGGER runs_meta BEFORE INSERT ON runs FOR EACH ROW EXECUTE FUNCTION zorvane_run_meta();
UPDATE runs SET lot = nullif(header::jsonb -> 'meta' ->> 'lot', ''),
                work_order = nullif(header::jsonb -> 'meta' ->> 'workOrder', '')
    WHERE header::jsonb ? 'meta';
CREATE INDEX IF NOT EXISTS runs_lot ON runs (lot, start_time) WHERE lot IS NOT NULL;
CREATE INDEX IF NOT EXISTS runs_work_order ON runs (work_order, start_time)
    WHERE work_order IS NOT NULL;
CREATE INDEX IF NOT EXISTS converter_fits_start ON converter_fits (converter, run_start);

-- A run passed when it ended 正常終了. A run that has not ended (still running, or
-- interrupted for good) and a cancelled or stopped run did not pass, wherever it counts.
CREATE OR REPLACE FUNCTION zorvane_run_passed(interrupted boolean, status text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$ SELECT NOT interrupted AND status IS NOT DISTINCT FROM '正常終了' $$;

-- Each board's first and last run at each station, and over the whole line.
CREATE TABLE IF NOT EXISTS yield_station_boards (
    serial       text        NOT NULL,
    station      text        NOT NULL,
    first_start  timestamptz NOT NULL,
    first_run_id uuid        NOT NULL,
    first_lot    text        NOT NULL,
    first_order  text        NOT NULL,
    first_passed boolean     NOT NULL,
    last_start   timestamptz NOT NULL,
    last_run_id  uuid        NOT NULL,
    last_lot     text        NOT NULL,
    last_order   text        NOT NULL,
    last_passed  boolean     NOT NULL,
    PRIMARY KEY (serial, station)
);
CREATE TABLE IF NOT EXISTS yield_line_boards (
    serial        text        PRIMARY KEY,
    first_start   timestamptz NOT NULL,
    first_run_id  uuid        NOT NULL,
    first_station text        NOT NULL,
    first_lot     text        NOT NULL,
    first_order   text        NOT NULL,
    first_passed  boolean     NOT NULL,
    last_start    timestamptz NOT NULL,
    last_run_id   uuid        NOT NULL,
    last_station  text        NOT NULL,
    last_lot      text        NOT NULL,
    last_order    text        NOT NULL,
    last_passed   boolean     NOT NULL
);

-- Counts per UTC hour, station, lot and work order ('' for none). Each count belongs to the
-- hour of the run it counts: a board's first run at a station lands in that run's hour, and
-- moves when an earlier run of the board arrives late. Hours make days in any time zone of
-- whole hours.
CREATE TABLE IF NOT EXISTS yield_hours (
    hour                 timestamptz NOT NULL,
    station              text        NOT NULL,
    lot                  text        NOT NULL,
    work_order           text        NOT NULL,
    runs                 bigint      NOT NULL DEFAULT 0,
    board_runs           bigint      NOT NULL DEFAULT 0,  -- runs of a board with a serial
    passed_runs          bigint      NOT NULL DEFAULT 0,
    station_first        bigint      NOT NULL DEFAULT 0,  -- boards' first run at this station
    station_first_passed bigint      NOT NULL DEFAULT 0,
    station_last         bigint      NOT NULL DEFAULT 0,  -- boards' last run at this station
    station_last_passed  bigint      NOT NULL DEFAULT 0,
    line_first           bigint      NOT NULL DEFAULT 0,  -- boards' first run anywhere
    line_first_passed    bigint      NOT NULL DEFAULT 0,
    line_last            bigint      NOT NULL DEFAULT 0,  -- boards' last run anywhere
    line_last_passed     bigint      NOT NULL DEFAULT 0,
    PRIMARY KEY (hour, station, lot, work_order)
);
CREATE INDEX IF NOT EXISTS yield_hours_station ON yield_hours (station, hour);

CREATE OR REPLACE FUNCTION zorvane_hour(at timestamptz) RETURNS timestamptz
LANGUAGE sql IMMUTABLE AS $$ SELECT date_trunc('hour', at AT TIME ZONE 'UTC') AT TIME ZONE 'UTC' $$;

-- Adds signed counts to the hours: one row per hour, station, lot and work order.
CREATE OR REPLACE FUNCTION zorvane_yield_add(changes jsonb) RETURNS void
LANGUAGE sql SET search_path = public, pg_temp AS $$
    INSERT INTO yield_hours AS y (hour, station, lot, work_order, runs, board_runs, passed_runs,
        station_first, station_first_passed, station_last, station_last_passed,
        line_first, line_first_passed, line_last, line_last_passed)
    SELECT zorvane_hour(c.at), c.station, c.lot, c.work_order, coalesce(sum(c.runs), 0),
           coalesce(sum(c.board_runs), 0), coalesce(sum(c.passed_runs), 0),
           coalesce(sum(c.sf), 0), coalesce(sum(c.sfp), 0), coalesce(sum(c.sl), 0),
           coalesce(sum(c.slp), 0), coalesce(sum(c.lf), 0), coalesce(sum(c.lfp), 0),
           coalesce(sum(c.ll), 0), coalesce(sum(c.llp), 0)
    FROM jsonb_to_recordset(changes) AS c (at timestamptz, station text, lot text,
        work_order text, runs int, board_runs int, passed_runs int, sf int, sfp int, sl int,
        slp int, lf int, lfp int, ll int, llp int)
    GROUP BY 1, 2, 3, 4
    ON CONFLICT (hour, station, lot, work_order) DO UPDATE SET
        runs = y.runs + EXCLUDED.runs, board_runs = y.board_runs + EXCLUDED.board_runs,
        passed_runs = y.passed_runs + EXCLUDED.passed_runs,
        station_first = y.station_first + EXCLUDED.station_first,
        station_first_passed = y.station_first_passed + EXCLUDED.station_first_passed,
        station_last = y.station_last + EXCLUDED.station_last,
        station_last_passed = y.station_last_passed + EXCLUDED.station_last_passed,
        line_first = y.line_first + EXCLUDED.line_first,
        line_first_passed = y.line_first_passed + EXCLUDED.line_first_passed,
        line_last = y.line_last + EXCLUDED.line_last,
        line_last_passed = y.line_last_passed + EXCLUDED.line_last_passed
$$;

-- The summaries of a statement's new runs, all at once: the uploader stores hundreds of runs
-- a statement, so their cost is a few statements per batch, not per run. Runs with the
-- rights of its owner: stations never write the summaries themselves.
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
    -- Each board's earliest and latest run of the batch, at each station and on the line.
    sf AS (SELECT DISTINCT ON (serial, station) * FROM b WHERE serial <> ''
           ORDER BY serial, station, start_time, run_id),
    sl AS (SELECT DISTINCT ON (serial, station) * FROM b WHERE serial <> ''
           ORDER BY serial, station, start_time DESC, run_id DESC),
    lf AS (SELECT DISTINCT ON (serial) * FROM b WHERE serial <> ''
           ORDER BY serial, start_time, run_id),
    ll AS (SELECT DISTINCT ON (serial) * FROM b WHERE serial <> ''
           ORDER BY serial, start_time DESC, run_id DESC),
    -- Lookups row by row: the planner knows nothing of a transition table's size, and a hash
    -- join would read every board of the line for each statement.
    os AS (SELECT o.* FROM sf CROSS JOIN LATERAL (SELECT * FROM yield_station_boards s
           WHERE s.serial = sf.serial AND s.station = sf.station) o),
    ol AS (SELECT o.* FROM lf CROSS JOIN LATERAL (SELECT * FROM yield_line_boards l
           WHERE l.serial = lf.serial) o),
    c AS (
        SELECT start_time AS at, station, lt AS lot, wo AS work_order, 1 AS runs,
               (serial <> '')::int AS board_runs, p AS passed_runs, 0 AS sf, 0 AS sfp, 0 AS sl,
               0 AS slp, 0 AS lf, 0 AS lfp, 0 AS ll, 0 AS llp FROM b
        -- A first run that an earlier one displaces, and the earlier one that takes its place.
        UNION ALL
        SELECT o.first_start, o.station, o.first_lot, o.first_order, 0, 0, 0, -1,
               -o.first_passed::int, 0, 0, 0, 0, 0, 0
        FROM sf JOIN os o USING (serial, station)
        WHERE (sf.start_time, sf.run_id) < (o.first_start, o.first_run_id)
        UNION ALL
        SELECT sf.start_time, sf.station, sf.lt, sf.wo, 0, 0, 0, 1, sf.p, 0, 0, 0, 0, 0, 0
        FROM sf LEFT JOIN os o USING (serial, station)
        WHERE o.serial IS NULL OR (sf.start_time, sf.run_id) < (o.first_start, o.first_run_id)
        UNION ALL
        SELECT o.last_start, o.station, o.last_lot, o.last_order, 0, 0, 0, 0, 0, -1,
               -o.last_passed::int, 0, 0, 0, 0
        FROM sl JOIN os o USING (serial, station)
        WHERE (sl.start_time, sl.run_id) > (o.last_start, o.last_run_id)
        UNION ALL
        SELECT sl.start_time, sl.station, sl.lt, sl.wo, 0, 0, 0, 0, 0, 1, sl.p, 0, 0, 0, 0
        FROM sl LEFT JOIN os o USING (serial, station)
        WHERE o.serial IS NULL OR (sl.start_time, sl.run_id) > (o.last_start, o.last_run_id)
        UNION ALL
        SELECT o.first_start, o.first_station, o.first_lot, o.first_order, 0, 0, 0, 0, 0, 0, 0,
               -1, -o.first_passed::int, 0, 0
        FROM lf JOIN ol o USING (serial)
        WHERE (lf.start_time, lf.run_id) < (o.first_start, o.first_run_id)
        UNION ALL
        SELECT lf.start_time, lf.station, lf.lt, lf.wo, 0, 0, 0, 0, 0, 0, 0, 1, lf.p, 0, 0
        FROM lf LEFT JOIN ol o USING (serial)
        WHERE o.serial IS NULL OR (lf.start_time, lf.run_id) < (o.first_start, o.first_run_id)
        UNION ALL
        SELECT o.last_start, o.last_station, o.last_lot, o.last_order, 0, 0, 0, 0, 0, 0, 0, 0, 0,
               -1, -o.last_passed::int
        FROM ll JOIN ol o USING (serial)
        WHERE (ll.start_time, ll.run_id) > (o.last_start, o.last_run_id)
        UNION ALL
        SELECT ll.start_time, ll.station, ll.lt, ll.wo, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, ll.p
        FROM ll LEFT JOIN ol o USING (serial)
        WHERE o.serial IS NULL OR (ll.start_time, ll.run_id) > (o.last_start, o.last_run_id))
    SELECT jsonb_agg(c) INTO changes FROM c;
    PERFORM zorvane_yield_add(changes);

    -- The boards' first and last runs become the earlier and the later of the two.
    INSERT INTO yield_station_boards AS s
        SELECT f.serial, f.station, f.start_time, f.run_id, coalesce(f.lot, ''),
               coalesce(f.work_order, ''), zorvane_run_passed(f.interrupted, f.status),
               l.start_time, l.run_id, coalesce(l.lot, ''), coalesce(l.work_order, ''),
               zorvane_run_passed(l.interrupted, l.status)
        FROM (SELECT DISTINCT ON (serial, station) * FROM added WHERE serial <> ''
              ORDER BY serial, station, start_time, run_id) f
        JOIN (SELECT DISTINCT ON (serial, station) * FROM added WHERE serial <> ''
              ORDER BY serial, station, start_time DESC, run_id DESC) l USING (serial, station)
    ON CONFLICT (serial, station) DO UPDATE SET
        first_start = CASE WHEN (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id)
            THEN EXCLUDED.first_start ELSE s.first_start END,
        first_run_id = CASE WHEN (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id)
            THEN EXCLUDED.first_run_id ELSE s.first_run_id END,
        first_lot = CASE WHEN (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id)
            THEN EXCLUDED.first_lot ELSE s.first_lot END,
        first_order = CASE WHEN (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id)
            THEN EXCLUDED.first_order ELSE s.first_order END,
        first_passed = CASE WHEN (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id)
            THEN EXCLUDED.first_passed ELSE s.first_passed END,
        last_start = CASE WHEN (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id)
            THEN EXCLUDED.last_start ELSE s.last_start END,
        last_run_id = CASE WHEN (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id)
            THEN EXCLUDED.last_run_id ELSE s.last_run_id END,
        last_lot = CASE WHEN (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id)
            THEN EXCLUDED.last_lot ELSE s.last_lot END,
        last_order = CASE WHEN (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id)
            THEN EXCLUDED.last_order ELSE s.last_order END,
        last_passed = CASE WHEN (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id)
            THEN EXCLUDED.last_passed ELSE s.last_passed END;
    INSERT INTO yield_line_boards AS s
        SELECT f.serial, f.start_time, f.run_id, f.station, coalesce(f.lot, ''),
               coalesce(f.work_order, ''), zorvane_run_passed(f.interrupted, f.status),
               l.start_time, l.run_id, l.station, coalesce(l.lot, ''), coalesce(l.work_order, ''),
               zorvane_run_passed(l.interrupted, l.status)
        FROM (SELECT DISTINCT ON (serial) * FROM added WHERE serial <> ''
              ORDER BY serial, start_time, run_id) f
        JOIN (SELECT DISTINCT ON (serial) * FROM added WHERE serial <> ''
              ORDER BY serial, start_time DESC, run_id DESC) l USING (serial)
    ON CONFLICT (serial) DO UPDATE SET
        first_start = CASE WHEN (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id)
            THEN EXCLUDED.first_start ELSE s.first_start END,
        first_run_id = CASE WHEN (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id)
            THEN EXCLUDED.first_run_id ELSE s.first_run_id END,
        first_station = CASE WHEN (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id)
            THEN EXCLUDED.first_station ELSE s.first_station END,
        first_lot = CASE WHEN (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id)
            THEN EXCLUDED.first_lot ELSE s.first_lot END,
        first_order = CASE WHEN (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id)
            THEN EXCLUDED.first_order ELSE s.first_order END,
        first_passed = CASE WHEN (EXCLUDED.first_start, EXCLUDED.first_run_id) < (s.first_start, s.first_run_id)
            THEN EXCLUDED.first_passed ELSE s.first_passed END,
        last_start = CASE WHEN (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id)
            THEN EXCLUDED.last_start ELSE s.last_start END,
        last_run_id = CASE WHEN (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id)
            THEN EXCLUDED.last_run_id ELSE s.last_run_id END,
        last_station = CASE WHEN (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id)
            THEN EXCLUDED.last_station ELSE s.last_station END,
        last_lot = CASE WHEN (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id)
            THEN EXCLUDED.last_lot ELSE s.last_lot END,
        last_order = CASE WHEN (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id)
            THEN EXCLUDED.last_order ELSE s.last_order END,
        last_passed = CASE WHEN (EXCLUDED.last_start, EXCLUDED.last_run_id) > (s.last_start, s.last_run_id)
            THEN EXCLUDED.last_passed ELSE s.last_passed END;
    RETURN NULL;
END
$$;
CREATE OR REPLACE TRIGGER runs_yield AFTER INSERT ON runs REFERENCING NEW TABLE AS added
    FOR EACH STATEMENT EXECUTE FUNCTION zorvane_yield_runs_added();

-- A run that closes (its closing line arrives) may turn from not passed to passed: the counts
-- it stands in move with it.
CREATE OR REPLACE FUNCTION zorvane_yield_runs_closed() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    changes jsonb := '[]';
    c record;
    base jsonb;
BEGIN
    PERFORM pg_advisory_xact_lock(hashtext('zorvane_board ' || serial))
        FROM (SELECT DISTINCT serial FROM after_rows WHERE serial <> '' ORDER BY 1) s;
    -- The few runs whose passing changed, one by one through the boards' keys (d: +1 or -1).
    FOR c IN
        SELECT n.run_id, n.start_time, n.serial, n.station, coalesce(n.lot, '') AS lt,
               coalesce(n.work_order, '') AS wo, zorvane_run_passed(n.interrupted, n.status) AS p,
               CASE WHEN zorvane_run_passed(n.interrupted, n.status) THEN 1 ELSE -1 END AS d
        FROM after_rows n JOIN before_rows o ON o.run_id = n.run_id AND o.start_time = n.start_time
        WHERE zorvane_run_passed(n.interrupted, n.status)
              <> zorvane_run_passed(o.interrupted, o.status)
    LOOP
        base := jsonb_build_object('at', c.start_time, 'station', c.station, 'lot', c.lt,
                                   'work_order', c.wo);
        changes := changes || (base || jsonb_build_object('passed_runs', c.d));
        CONTINUE WHEN c.serial = '';
        UPDATE yield_station_boards SET first_passed = c.p
            WHERE serial = c.serial AND station = c.station AND first_run_id = c.run_id;
        IF FOUND THEN changes := changes || (base || jsonb_build_object('sfp', c.d)); END IF;
        UPDATE yield_station_boards SET last_passed = c.p
            WHERE serial = c.serial AND station = c.station AND last_run_id = c.run_id;
        IF FOUND THEN changes := changes || (base || jsonb_build_object('slp', c.d)); END IF;
        UPDATE yield_line_boards SET first_passed = c.p
            WHERE serial = c.serial AND first_run_id = c.run_id;
        IF FOUND THEN changes := changes || (base || jsonb_build_object('lfp', c.d)); END IF;
        UPDATE yield_line_boards SET last_passed = c.p
            WHERE serial = c.serial AND last_run_id = c.run_id;
        IF FOUND THEN changes := changes || (base || jsonb_build_object('llp', c.d)); END IF;
    END LOOP;
    IF jsonb_array_length(changes) > 0 THEN
        PERFORM zorvane_yield_add(changes);
    END IF;
    RETURN NULL;
END
$$;
CREATE OR REPLACE TRIGGER runs_yield_closed AFTER UPDATE ON runs
    REFERENCING OLD TABLE AS before_rows NEW TABLE AS after_rows
    FOR EACH STATEMENT EXECUTE FUNCTION zorvane_yield_runs_closed();

-- Failing test lines per UTC hour, station and test, for the Pareto chart.
CREATE TABLE IF NOT EXISTS failing_hours (
    hour     timestamptz NOT NULL,
    station  text        NOT NULL,
    name     text        NOT NULL,
    failures bigint      NOT NULL,
    PRIMARY KEY (hour, station, name)
);

CREATE OR REPLACE FUNCTION zorvane_failing_tests() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    INSERT INTO failing_hours AS f
        SELECT zorvane_hour(t.run_start), coalesce(r.station, ''), t.name, count(*)
        FROM added t LEFT JOIN LATERAL (SELECT station FROM runs r WHERE r.run_id = t.run_id
                                        AND r.start_time = t.run_start LIMIT 1) r ON true
        WHERE t.result <> 0 GROUP BY 1, 2, 3
    ON CONFLICT (hour, station, name) DO UPDATE SET failures = f.failures + EXCLUDED.failures;
    RETURN NULL;
END
$$;
CREATE OR REPLACE TRIGGER tests_failing AFTER INSERT ON tests REFERENCING NEW TABLE AS added
    FOR EACH STATEMENT EXECUTE FUNCTION zorvane_failing_tests();

-- The converters' fitted values per UTC hour and station: count, sum and sum of squares of
-- each working converter's value, so a period's mean and spread come from hours, not fits.
-- A dead, stuck or saturated converter has no value: it is only counted as unusable.
CREATE TABLE IF NOT EXISTS measurement_hours (
    hour     timestamptz      NOT NULL,
    name     text             NOT NULL,
    station  text             NOT NULL,
    n        bigint           NOT NULL DEFAULT 0,
    sum      double precision NOT NULL DEFAULT 0,
    sum_sq   double precision NOT NULL DEFAULT 0,
    low      double precision,
    high     double precision,
    unusable bigint           NOT NULL DEFAULT 0,
    PRIMARY KEY (name, hour, station)
);
CREATE INDEX IF NOT EXISTS measurement_hours_hour ON measurement_hours (hour);

CREATE OR REPLACE FUNCTION zorvane_measurement_fits() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    INSERT INTO measurement_hours AS m (hour, name, station, n, sum, sum_sq, low, high, unusable)
        SELECT zorvane_hour(f.run_start), 'A/D' || f.converter || '.' || v.name, r.station,
               count(w.value), coalesce(sum(w.value), 0), coalesce(sum(w.value * w.value), 0),
               min(w.value), max(w.value), count(*) - count(w.value)
        FROM added f CROSS JOIN LATERAL (SELECT station FROM runs r WHERE r.run_id = f.run_id
                                         AND r.start_time = f.run_start LIMIT 1) r
        CROSS JOIN LATERAL (VALUES ('gain', f.gain), ('offset', f.offset_lsb),
                                   ('noise', f.noise_rms)) v (name, raw)
        CROSS JOIN LATERAL (SELECT CASE WHEN f.state = 'working' THEN v.raw END AS value) w
        GROUP BY 1, 2, 3
    ON CONFLICT (name, hour, station) DO UPDATE SET n = m.n + EXCLUDED.n,
        sum = m.sum + EXCLUDED.sum, sum_sq = m.sum_sq + EXCLUDED.sum_sq,
        low = least(m.low, EXCLUDED.low), high = greatest(m.high, EXCLUDED.high),
        unusable = m.unusable + EXCLUDED.unusable;
    RETURN NULL;
END
$$;
CREATE OR REPLACE TRIGGER converter_fits_measurements AFTER INSERT ON converter_fits
    REFERENCING NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION zorvane_measurement_fits();

-- Views for dashboards: plain rows, one fact each, readable by report logins.
CREATE OR REPLACE VIEW zorvane_run_yield AS
    SELECT r.run_id, r.start_time, r.serial, r.station, r.lot, r.work_order, r.status,
           zorvane_run_passed(r.interrupted, r.status) AS passed,
           sb.first_run_id = r.run_id AS first_at_station,
           sb.last_run_id = r.run_id AS last_at_station,
           lb.first_run_id = r.run_id AS first_on_line,
           lb.last_run_id = r.run_id AS last_on_line
    FROM runs r
    LEFT JOIN yield_station_boards sb ON sb.serial = r.serial AND sb.station = r.station
    LEFT JOIN yield_line_boards lb ON lb.serial = r.serial;

CREATE OR REPLACE VIEW zorvane_measurement_values AS
    SELECT f.run_id, f.run_start AS start_time, r.serial, r.station, r.lot, r.work_order,
           f.line, 'A/D' || f.converter || '.' || v.name AS name, v.value, v.unit, f.state,
           CAST(NULL AS double precision) AS low_limit, CAST(NULL AS double precision) AS high_limit
    FROM converter_fits f
    JOIN runs r ON r.run_id = f.run_id AND r.start_time = f.run_start
    CROSS JOIN LATERAL (VALUES ('gain', f.gain, ''), ('offset', f.offset_lsb, 'LSB'),
                               ('noise', f.noise_rms, 'LSB')) v (name, value, unit);

-- Individuals chart points with the limits of the default baseline: the first 25 working
-- values of the measurement ever stored (mean ± 3 MR-bar / 1.128).
CREATE OR REPLACE VIEW zorvane_spc_points AS
    WITH v AS (
        SELECT m.*, row_number() OVER (PARTITION BY m.name ORDER BY m.start_time, m.run_id, m.line)
                   AS seq
        FROM zorvane_measurement_values m WHERE m.state = 'working' AND m.value IS NOT NULL),
    mr AS (
        SELECT v.*, abs(v.value - lag(v.value) OVER (PARTITION BY v.name ORDER BY v.seq))
                   AS moving_range
        FROM v),
    base AS (
        SELECT name, avg(value) AS centre, avg(moving_range) / 1.128 AS sigma
        FROM mr WHERE seq <= 25 GROUP BY name)
    SELECT mr.run_id, mr.start_time, mr.serial, mr.station, mr.lot, mr.work_order, mr.name,
           mr.value, mr.moving_range, base.centre, base.sigma,
           base.centre - 3 * base.sigma AS lower_control_limit,
           base.centre + 3 * base.sigma AS upper_control_limit,
           mr.value NOT BETWEEN base.centre - 3 * base.sigma AND base.centre + 3 * base.sigma
               AS beyond_limits
    FROM mr JOIN base USING (name);

-- The summaries of what is stored already, as the triggers would have kept them.
INSERT INTO yield_station_boards
    SELECT f.serial, f.station, f.start_time, f.run_id, f.lt, f.wo, f.p,
           l.start_time, l.run_id, l.lt, l.wo, l.p
    FROM (SELECT DISTINCT ON (serial, station) serial, station, start_time, run_id,
                 coalesce(lot, '') AS lt, coalesce(work_order, '') AS wo,
                 zorvane_run_passed(interrupted, status) AS p
          FROM runs WHERE serial <> '' ORDER BY serial, station, start_time, run_id) f
    JOIN (SELECT DISTINCT ON (serial, station) serial, station, start_time, run_id,
                 coalesce(lot, '') AS lt, coalesce(work_order, '') AS wo,
                 zorvane_run_passed(interrupted, status) AS p
          FROM runs WHERE serial <> ''
          ORDER BY serial, station, start_time DESC, run_id DESC) l USING (serial, station)
    ON CONFLICT DO NOTHING;
INSERT INTO yield_line_boards
    SELECT f.serial, f.start_time, f.run_id, f.station, f.lt, f.wo, f.p,
           l.start_time, l.run_id, l.station, l.lt, l.wo, l.p
    FROM (SELECT DISTINCT ON (serial) serial, station, start_time, run_id,
                 coalesce(lot, '') AS lt, coalesce(work_order, '') AS wo,
                 zorvane_run_passed(interrupted, status) AS p
          FROM runs WHERE serial <> '' ORDER BY serial, start_time, run_id) f
    JOIN (SELECT DISTINCT ON (serial) serial, station, start_time, run_id,
                 coalesce(lot, '') AS lt, coalesce(work_order, '') AS wo,
                 zorvane_run_passed(interrupted, status) AS p
          FROM runs WHERE serial <> '' ORDER BY serial, start_time DESC, run_id DESC) l
    USING (serial)
    ON CONFLICT DO NOTHING;
INSERT INTO yield_hours
    SELECT date_trunc('hour', start_time AT TIME ZONE 'UTC') AT TIME ZONE 'UTC', station,
           coalesce(lot, ''), coalesce(work_order, ''), count(*), count(*) FILTER (WHERE serial <> ''),
           count(*) FILTER (WHERE passed),
           count(*) FILTER (WHERE first_at_station),
           count(*) FILTER (WHERE first_at_station AND passed),
           count(*) FILTER (WHERE last_at_station),
           count(*) FILTER (WHERE last_at_station AND passed),
           count(*) FILTER (WHERE first_on_line), count(*) FILTER (WHERE first_on_line AND passed),
           count(*) FILTER (WHERE last_on_line), count(*) FILTER (WHERE last_on_line AND passed)
    FROM zorvane_run_yield GROUP BY 1, 2, 3, 4
    ON CONFLICT DO NOTHING;
INSERT INTO failing_hours
    SELECT date_trunc('hour', t.run_start AT TIME ZONE 'UTC') AT TIME ZONE 'UTC', r.station,
           t.name, count(*)
    FROM tests t JOIN runs r ON r.run_id = t.run_id AND r.start_time = t.run_start
    WHERE t.result <> 0 GROUP BY 1, 2, 3
    ON CONFLICT DO NOTHING;
INSERT INTO measurement_hours (hour, name, station, n, sum, sum_sq, low, high, unusable)
    SELECT date_trunc('hour', start_time AT TIME ZONE 'UTC') AT TIME ZONE 'UTC', name, station,
           count(v), coalesce(sum(v), 0), coalesce(sum(v * v), 0), min(v), max(v),
           count(*) - count(v)
    FROM (SELECT *, CASE WHEN state = 'working' THEN value END AS v
          FROM zorvane_measurement_values) m
    GROUP BY 1, 2, 3
    ON CONFLICT DO NOTHING;

GRANT SELECT ON yield_station_boards, yield_line_boards, yield_hours, measurement_hours,
    failing_hours,
    zorvane_run_yield, zorvane_measurement_values, zorvane_spc_points
    TO zorvane_reader, zorvane_station;
