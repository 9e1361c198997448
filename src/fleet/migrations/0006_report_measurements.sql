-- The stored measurements join the report's hourly moments. The converters' gain, offset and
-- noise are counted from converter_fits, which knows a dead converter from a working one, so
-- their measurement rows are left out here.
CREATE OR REPLACE FUNCTION zorvane_measurement_rows() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    INSERT INTO measurement_hours AS m (hour, name, station, n, sum, sum_sq, low, high, unusable)
        SELECT zorvane_hour(a.run_start), a.name, r.station, count(*), sum(a.value),
               sum(a.value * a.value), min(a.value), max(a.value), 0
        FROM added a CROSS JOIN LATERAL (SELECT station FROM runs r WHERE r.run_id = a.run_id
                                         AND r.start_time = a.run_start LIMIT 1) r
        WHERE a.name !~ '^A/D[12]\.(gain|offset|noise)$'
        GROUP BY 1, 2, 3
    ON CONFLICT (name, hour, station) DO UPDATE SET n = m.n + EXCLUDED.n,
        sum = m.sum + EXCLUDED.sum, sum_sq = m.sum_sq + EXCLUDED.sum_sq,
        low = least(m.low, EXCLUDED.low), high = greatest(m.high, EXCLUDED.high);
    RETURN NULL;
END
$$;
CREATE OR REPLACE TRIGGER measurements_hours AFTER INSERT ON measurements
    REFERENCING NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION zorvane_measurement_rows();

INSERT INTO measurement_hours AS m (hour, name, station, n, sum, sum_sq, low, high, unusable)
    SELECT zorvane_hour(a.run_start), a.name, r.station, count(*), sum(a.value),
           sum(a.value * a.value), min(a.value), max(a.value), 0
    FROM measurements a JOIN runs r ON r.run_id = a.run_id AND r.start_time = a.run_start
    WHERE a.name !~ '^A/D[12]\.(gain|offset|noise)$'
    GROUP BY 1, 2, 3
ON CONFLICT (name, hour, station) DO UPDATE SET n = m.n + EXCLUDED.n,
    sum = m.sum + EXCLUDED.sum, sum_sq = m.sum_sq + EXCLUDED.sum_sq,
    low = least(m.low, EXCLUDED.low), high = greatest(m.high, EXCLUDED.high);

-- Every measurement a dashboard can chart: the converters' fits with their state, then every
-- other stored measurement with its limits.
CREATE OR REPLACE VIEW zorvane_measurement_values AS
    SELECT f.run_id, f.run_start AS start_time, r.serial, r.station, r.lot, r.work_order,
           f.line, 'A/D' || f.converter || '.' || v.name AS name, v.value, v.unit, f.state,
           CAST(NULL AS double precision) AS low_limit, CAST(NULL AS double precision) AS high_limit
    FROM converter_fits f
    JOIN runs r ON r.run_id = f.run_id AND r.start_time = f.run_start
    CROSS JOIN LATERAL (VALUES ('gain', f.gain, ''), ('offset', f.offset_lsb, 'LSB'),
                               ('noise', f.noise_rms, 'LSB')) v (name, value, unit)
    UNION ALL
    SELECT m.run_id, m.run_start, r.serial, r.station, r.lot, r.work_order, m.line, m.name,
           m.value, m.unit, 'working', m.low, m.high
    FROM measurements m JOIN runs r ON r.run_id = m.run_id AND r.start_time = m.run_start
    WHERE m.name !~ '^A/D[12]\.(gain|offset|noise)$';
