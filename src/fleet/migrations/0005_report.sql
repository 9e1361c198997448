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

CREATE OR REPLACE FUNCTION zorvane_yield_bump(at timestamptz, st text, lt text, wo text,
    d_runs int, d_board int, d_passed int, d_sf int, d_sfp int, d_sl int, d_slp int,
    d_lf int, d_lfp int, d_ll int, d_llp int) RETURNS void
LANGUAGE sql SET search_path = public, pg_temp AS $$
    INSERT INTO yield_hours AS y (hour, station, lot, work_order, runs, board_runs, passed_runs,
        station_first, station_first_passed, station_last, station_last_passed,
        line_first, line_first_passed, line_last, line_last_passed)
    VALUES (date_trunc('hour', at AT TIME ZONE 'UTC') AT TIME ZONE 'UTC', st, lt, wo, d_runs,
        d_board, d_passed, d_sf, d_sfp, d_sl, d_slp, d_lf, d_lfp, d_ll, d_llp)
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

-- Runs with the rights of its owner: stations never write the summaries themselves.
CREATE OR REPLACE FUNCTION zorvane_yield_run() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    p boolean := zorvane_run_passed(NEW.interrupted, NEW.status);
    pi int := p::int;
    lt text := coalesce(NEW.lot, '');
    wo text := coalesce(NEW.work_order, '');
    sb yield_station_boards%ROWTYPE;
    lb yield_line_boards%ROWTYPE;
    d int;
BEGIN
    IF TG_OP = 'UPDATE' THEN
        IF p = zorvane_run_passed(OLD.interrupted, OLD.status) THEN
            RETURN NULL;
        END IF;
        d := CASE WHEN p THEN 1 ELSE -1 END;
        PERFORM zorvane_yield_bump(NEW.start_time, NEW.station, lt, wo, 0, 0, d, 0, 0, 0, 0, 0, 0, 0, 0);
        IF NEW.serial = '' THEN
            RETURN NULL;
        END IF;
        UPDATE yield_station_boards SET first_passed = p
            WHERE serial = NEW.serial AND station = NEW.station AND first_run_id = NEW.run_id;
        IF FOUND THEN
            PERFORM zorvane_yield_bump(NEW.start_time, NEW.station, lt, wo, 0, 0, 0, 0, d, 0, 0, 0, 0, 0, 0);
        END IF;
        UPDATE yield_station_boards SET last_passed = p
            WHERE serial = NEW.serial AND station = NEW.station AND last_run_id = NEW.run_id;
        IF FOUND THEN
            PERFORM zorvane_yield_bump(NEW.start_time, NEW.station, lt, wo, 0, 0, 0, 0, 0, 0, d, 0, 0, 0, 0);
        END IF;
        UPDATE yield_line_boards SET first_passed = p
            WHERE serial = NEW.serial AND first_run_id = NEW.run_id;
        IF FOUND THEN
            PERFORM zorvane_yield_bump(NEW.start_time, NEW.station, lt, wo, 0, 0, 0, 0, 0, 0, 0, 0, d, 0, 0);
        END IF;
        UPDATE yield_line_boards SET last_passed = p
            WHERE serial = NEW.serial AND last_run_id = NEW.run_id;
        IF FOUND THEN
            PERFORM zorvane_yield_bump(NEW.start_time, NEW.station, lt, wo, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, d);
        END IF;
        RETURN NULL;
    END IF;

    PERFORM zorvane_yield_bump(NEW.start_time, NEW.station, lt, wo, 1, (NEW.serial <> '')::int, pi, 0, 0, 0, 0, 0, 0, 0, 0);
    IF NEW.serial = '' THEN
        RETURN NULL;
    END IF;

    -- The board at this station: a new pair is its first and last run at once.
    INSERT INTO yield_station_boards VALUES (NEW.serial, NEW.station, NEW.start_time, NEW.run_id,
        lt, wo, p, NEW.start_time, NEW.run_id, lt, wo, p) ON CONFLICT DO NOTHING;
    IF FOUND THEN
        PERFORM zorvane_yield_bump(NEW.start_time, NEW.station, lt, wo, 0, 0, 0, 1, pi, 1, pi, 0, 0, 0, 0);
    ELSE
        SELECT * INTO sb FROM yield_station_boards
            WHERE serial = NEW.serial AND station = NEW.station FOR UPDATE;
        IF (NEW.start_time, NEW.run_id) < (sb.first_start, sb.first_run_id) THEN
            PERFORM zorvane_yield_bump(sb.first_start, NEW.station, sb.first_lot, sb.first_order, 0, 0, 0, -1, -sb.first_passed::int, 0, 0, 0, 0, 0, 0);
            PERFORM zorvane_yield_bump(NEW.start_time, NEW.station, lt, wo, 0, 0, 0, 1, pi, 0, 0, 0, 0, 0, 0);
            UPDATE yield_station_boards SET first_start = NEW.start_time, first_run_id = NEW.run_id,
                first_lot = lt, first_order = wo, first_passed = p
                WHERE serial = NEW.serial AND station = NEW.station;
        END IF;
        IF (NEW.start_time, NEW.run_id) > (sb.last_start, sb.last_run_id) THEN
            PERFORM zorvane_yield_bump(sb.last_start, NEW.station, sb.last_lot, sb.last_order, 0, 0, 0, 0, 0, -1, -sb.last_passed::int, 0, 0, 0, 0);
            PERFORM zorvane_yield_bump(NEW.start_time, NEW.station, lt, wo, 0, 0, 0, 0, 0, 1, pi, 0, 0, 0, 0);
            UPDATE yield_station_boards SET last_start = NEW.start_time, last_run_id = NEW.run_id,
                last_lot = lt, last_order = wo, last_passed = p
                WHERE serial = NEW.serial AND station = NEW.station;
        END IF;
    END IF;

    -- The board over the whole line.
    INSERT INTO yield_line_boards VALUES (NEW.serial, NEW.start_time, NEW.run_id, NEW.station,
        lt, wo, p, NEW.start_time, NEW.run_id, NEW.station, lt, wo, p) ON CONFLICT DO NOTHING;
    IF FOUND THEN
        PERFORM zorvane_yield_bump(NEW.start_time, NEW.station, lt, wo, 0, 0, 0, 0, 0, 0, 0, 1, pi, 1, pi);
    ELSE
        SELECT * INTO lb FROM yield_line_boards WHERE serial = NEW.serial FOR UPDATE;
        IF (NEW.start_time, NEW.run_id) < (lb.first_start, lb.first_run_id) THEN
            PERFORM zorvane_yield_bump(lb.first_start, lb.first_station, lb.first_lot, lb.first_order, 0, 0, 0, 0, 0, 0, 0, -1, -lb.first_passed::int, 0, 0);
            PERFORM zorvane_yield_bump(NEW.start_time, NEW.station, lt, wo, 0, 0, 0, 0, 0, 0, 0, 1, pi, 0, 0);
            UPDATE yield_line_boards SET first_start = NEW.start_time, first_run_id = NEW.run_id,
                first_station = NEW.station, first_lot = lt, first_order = wo, first_passed = p
                WHERE serial = NEW.serial;
        END IF;
        IF (NEW.start_time, NEW.run_id) > (lb.last_start, lb.last_run_id) THEN
            PERFORM zorvane_yield_bump(lb.last_start, lb.last_station, lb.last_lot, lb.last_order, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -lb.last_passed::int);
            PERFORM zorvane_yield_bump(NEW.start_time, NEW.station, lt, wo, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, pi);
            UPDATE yield_line_boards SET last_start = NEW.start_time, last_run_id = NEW.run_id,
                last_station = NEW.station, last_lot = lt, last_order = wo, last_passed = p
                WHERE serial = NEW.serial;
        END IF;
    END IF;
    RETURN NULL;
END
$$;
CREATE OR REPLACE TRIGGER runs_yield AFTER INSERT OR UPDATE OF interrupted, status ON runs
    FOR EACH ROW EXECUTE FUNCTION zorvane_yield_run();

-- Failing test lines per UTC hour, station and test, for the Pareto chart.
CREATE TABLE IF NOT EXISTS failing_hours (
    hour     timestamptz NOT NULL,
    station  text        NOT NULL,
    name     text        NOT NULL,
    failures bigint      NOT NULL,
    PRIMARY KEY (hour, station, name)
);

CREATE OR REPLACE FUNCTION zorvane_failing_test() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    st text;
BEGIN
    IF NEW.result = 0 THEN
        RETURN NULL;
    END IF;
    SELECT station INTO st FROM runs WHERE run_id = NEW.run_id AND start_time = NEW.run_start;
    INSERT INTO failing_hours AS f VALUES (date_trunc('hour', NEW.run_start AT TIME ZONE 'UTC')
        AT TIME ZONE 'UTC', coalesce(st, ''), NEW.name, 1)
        ON CONFLICT (hour, station, name) DO UPDATE SET failures = f.failures + 1;
    RETURN NULL;
END
$$;
CREATE OR REPLACE TRIGGER tests_failing AFTER INSERT ON tests
    FOR EACH ROW EXECUTE FUNCTION zorvane_failing_test();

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

CREATE OR REPLACE FUNCTION zorvane_measurement_bump(at timestamptz, nm text, st text,
    v double precision) RETURNS void
LANGUAGE sql SET search_path = public, pg_temp AS $$
    INSERT INTO measurement_hours AS m (hour, name, station, n, sum, sum_sq, low, high, unusable)
    VALUES (date_trunc('hour', at AT TIME ZONE 'UTC') AT TIME ZONE 'UTC', nm, st,
            (v IS NOT NULL)::int, coalesce(v, 0), coalesce(v * v, 0), v, v, (v IS NULL)::int)
    ON CONFLICT (name, hour, station) DO UPDATE SET n = m.n + EXCLUDED.n,
        sum = m.sum + EXCLUDED.sum, sum_sq = m.sum_sq + EXCLUDED.sum_sq,
        low = least(m.low, EXCLUDED.low), high = greatest(m.high, EXCLUDED.high),
        unusable = m.unusable + EXCLUDED.unusable
$$;

CREATE OR REPLACE FUNCTION zorvane_measurement_fit() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    st text;
    prefix text := 'A/D' || NEW.converter || '.';
    working boolean := NEW.state = 'working';
BEGIN
    SELECT station INTO st FROM runs WHERE run_id = NEW.run_id AND start_time = NEW.run_start;
    IF st IS NULL THEN
        RETURN NULL;
    END IF;
    PERFORM zorvane_measurement_bump(NEW.run_start, prefix || 'gain', st,
                                     CASE WHEN working THEN NEW.gain END);
    PERFORM zorvane_measurement_bump(NEW.run_start, prefix || 'offset', st,
                                     CASE WHEN working THEN NEW.offset_lsb END);
    PERFORM zorvane_measurement_bump(NEW.run_start, prefix || 'noise', st,
                                     CASE WHEN working THEN NEW.noise_rms END);
    RETURN NULL;
END
$$;
CREATE OR REPLACE TRIGGER converter_fits_measurements AFTER INSERT ON converter_fits
    FOR EACH ROW EXECUTE FUNCTION zorvane_measurement_fit();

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
