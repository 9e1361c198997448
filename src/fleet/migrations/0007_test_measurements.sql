-- A measurement is charted per test: every test has a `duration`, and one name in two tests
-- is two series. The hourly moments are kept per test (its catalogue index) and name; they
-- are summaries only, so they are made again from the stored rows.
DROP TABLE IF EXISTS measurement_hours;
CREATE TABLE measurement_hours (
    hour       timestamptz      NOT NULL,
    test_index integer          NOT NULL,
    name       text             NOT NULL,
    station    text             NOT NULL,
    n          bigint           NOT NULL DEFAULT 0,
    sum        double precision NOT NULL DEFAULT 0,
    sum_sq     double precision NOT NULL DEFAULT 0,
    low        double precision,
    high       double precision,
    unusable   bigint           NOT NULL DEFAULT 0,
    PRIMARY KEY (name, test_index, hour, station)
);
CREATE INDEX measurement_hours_hour ON measurement_hours (hour);

-- The converters' fits take their test from the test line they belong to, which the same
-- upload stored before them.
CREATE OR REPLACE FUNCTION zorvane_measurement_fits() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    INSERT INTO measurement_hours AS m (hour, test_index, name, station, n, sum, sum_sq, low,
                                        high, unusable)
        SELECT zorvane_hour(f.run_start), coalesce(t.test_index, -1),
               'A/D' || f.converter || '.' || v.name, r.station, count(w.value),
               coalesce(sum(w.value), 0), coalesce(sum(w.value * w.value), 0), min(w.value),
               max(w.value), count(*) - count(w.value)
        FROM added f CROSS JOIN LATERAL (SELECT station FROM runs r WHERE r.run_id = f.run_id
                                         AND r.start_time = f.run_start LIMIT 1) r
        LEFT JOIN LATERAL (SELECT test_index FROM tests t WHERE t.run_id = f.run_id
                           AND t.line = f.line AND t.run_start = f.run_start LIMIT 1) t ON true
        CROSS JOIN LATERAL (VALUES ('gain', f.gain), ('offset', f.offset_lsb),
                                   ('noise', f.noise_rms)) v (name, raw)
        CROSS JOIN LATERAL (SELECT CASE WHEN f.state = 'working' THEN v.raw END AS value) w
        GROUP BY 1, 2, 3, 4
    ON CONFLICT (name, test_index, hour, station) DO UPDATE SET n = m.n + EXCLUDED.n,
        sum = m.sum + EXCLUDED.sum, sum_sq = m.sum_sq + EXCLUDED.sum_sq,
        low = least(m.low, EXCLUDED.low), high = greatest(m.high, EXCLUDED.high),
        unusable = m.unusable + EXCLUDED.unusable;
    RETURN NULL;
END
$$;

CREATE OR REPLACE FUNCTION zorvane_measurement_rows() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    INSERT INTO measurement_hours AS m (hour, test_index, name, station, n, sum, sum_sq, low,
                                        high, unusable)
        SELECT zorvane_hour(a.run_start), a.test_index, a.name, r.station, count(*),
               sum(a.value), sum(a.value * a.value), min(a.value), max(a.value), 0
        FROM added a CROSS JOIN LATERAL (SELECT station FROM runs r WHERE r.run_id = a.run_id
                                         AND r.start_time = a.run_start LIMIT 1) r
        WHERE a.name !~ '^A/D[12]\.(gain|offset|noise)$'
        GROUP BY 1, 2, 3, 4
    ON CONFLICT (name, test_index, hour, station) DO UPDATE SET n = m.n + EXCLUDED.n,
        sum = m.sum + EXCLUDED.sum, sum_sq = m.sum_sq + EXCLUDED.sum_sq,
        low = least(m.low, EXCLUDED.low), high = greatest(m.high, EXCLUDED.high);
    RETURN NULL;
END
$$;

INSERT INTO measurement_hours (hour, test_index, name, station, n, sum, sum_sq, low, high,
                               unusable)
    SELECT zorvane_hour(f.run_start), coalesce(t.test_index, -1),
           'A/D' || f.converter || '.' || v.name, r.station, count(w.value),
           coalesce(sum(w.value), 0), coalesce(sum(w.value * w.value), 0), min(w.value),
           max(w.value), count(*) - count(w.value)
    FROM converter_fits f JOIN runs r ON r.run_id = f.run_id AND r.start_time = f.run_start
    LEFT JOIN tests t ON t.run_id = f.run_id AND t.line = f.line AND t.run_start = f.run_start
    CROSS JOIN LATERAL (VALUES ('gain', f.gain), ('offset', f.offset_lsb),
                               ('noise', f.noise_rms)) v (name, raw)
    CROSS JOIN LATERAL (SELECT CASE WHEN f.state = 'working' THEN v.raw END AS value) w
    GROUP BY 1, 2, 3, 4;
INSERT INTO measurement_hours (hour, test_index, name, station, n, sum, sum_sq, low, high,
                               unusable)
    SELECT zorvane_hour(a.run_start), a.test_index, a.name, r.station, count(*), sum(a.value),
           sum(a.value * a.value), min(a.value), max(a.value), 0
    FROM measurements a JOIN runs r ON r.run_id = a.run_id AND r.start_time = a.run_start
    WHERE a.name !~ '^A/D[12]\.(gain|offset|noise)$'
    GROUP BY 1, 2, 3, 4;

-- One measurement of one test over time: its name, then the test, then the run's start.
CREATE INDEX IF NOT EXISTS measurements_name_test_start ON measurements (name, test_index, run_start)
    INCLUDE (value, status);
DROP INDEX IF EXISTS measurements_name_start;

-- The latest boards of a period, for the stations' usual order, through their first run.
CREATE INDEX IF NOT EXISTS yield_line_boards_first ON yield_line_boards (first_start);

-- The dashboards' measurements and SPC points carry the test they belong to.
CREATE OR REPLACE VIEW zorvane_measurement_values AS
    SELECT f.run_id, f.run_start AS start_time, r.serial, r.station, r.lot, r.work_order,
           f.line, 'A/D' || f.converter || '.' || v.name AS name, v.value, v.unit, f.state,
           CAST(NULL AS double precision) AS low_limit, CAST(NULL AS double precision) AS high_limit,
           coalesce(t.test_index, -1) AS test_index, t.name AS test_name
    FROM converter_fits f
    JOIN runs r ON r.run_id = f.run_id AND r.start_time = f.run_start
    LEFT JOIN tests t ON t.run_id = f.run_id AND t.line = f.line AND t.run_start = f.run_start
    CROSS JOIN LATERAL (VALUES ('gain', f.gain, ''), ('offset', f.offset_lsb, 'LSB'),
                               ('noise', f.noise_rms, 'LSB')) v (name, value, unit)
    UNION ALL
    SELECT m.run_id, m.run_start, r.serial, r.station, r.lot, r.work_order, m.line, m.name,
           m.value, m.unit, 'working', m.low, m.high, m.test_index, t.name
    FROM measurements m JOIN runs r ON r.run_id = m.run_id AND r.start_time = m.run_start
    LEFT JOIN tests t ON t.run_id = m.run_id AND t.line = m.line AND t.run_start = m.run_start
    WHERE m.name !~ '^A/D[12]\.(gain|offset|noise)$';

CREATE OR REPLACE VIEW zorvane_spc_points AS
    WITH v AS (
        SELECT m.*, row_number() OVER (PARTITION BY m.test_index, m.name
                                       ORDER BY m.start_time, m.run_id, m.line) AS seq
        FROM zorvane_measurement_values m WHERE m.state = 'working' AND m.value IS NOT NULL),
    mr AS (
        SELECT v.*, abs(v.value - lag(v.value) OVER (PARTITION BY v.test_index, v.name
                                                     ORDER BY v.seq)) AS moving_range
        FROM v),
    base AS (
        SELECT test_index, name, avg(value) AS centre, avg(moving_range) / 1.128 AS sigma
        FROM mr WHERE seq <= 25 GROUP BY test_index, name)
    SELECT mr.run_id, mr.start_time, mr.serial, mr.station, mr.lot, mr.work_order, mr.name,
           mr.value, mr.moving_range, base.centre, base.sigma,
           base.centre - 3 * base.sigma AS lower_control_limit,
           base.centre + 3 * base.sigma AS upper_control_limit,
           mr.value NOT BETWEEN base.centre - 3 * base.sigma AND base.centre + 3 * base.sigma
               AS beyond_limits,
           mr.test_index, mr.test_name
    FROM mr JOIN base USING (test_index, name);

GRANT SELECT ON measurement_hours, zorvane_measurement_values, zorvane_spc_points
    TO zorvane_reader, zorvane_station;
