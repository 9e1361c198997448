-- Every number a test judged or showed, one row a measurement, partitioned by month of the
-- run's start like tests: "one measurement over time" reads the months asked for through
-- (name, run_start), and one board's measurements come through board_runs and the run's key.
CREATE TABLE IF NOT EXISTS measurements (
    run_id     uuid             NOT NULL,
    run_start  timestamptz      NOT NULL,
    line       integer          NOT NULL,  -- the test's line in the record
    test_index integer          NOT NULL,
    name       text             NOT NULL,
    value      double precision NOT NULL,
    unit       text             NOT NULL,
    low        double precision,
    high       double precision,
    comparison text             NOT NULL,  -- LOG (no limit), EQ, GE, LE, GELE
    status     text             NOT NULL,  -- passed, failed, none
    plan_limit boolean          NOT NULL,  -- the limits came from the plan's [Limits]
    PRIMARY KEY (run_id, line, name, run_start)
) PARTITION BY RANGE (run_start);
CREATE INDEX IF NOT EXISTS measurements_name_start ON measurements (name, run_start)
    INCLUDE (value, status);

-- A test's outcome: passed, failed (the board was found wrong), error (the test could not
-- finish its measurement), cancelled. NULL for tests stored before it was sent; readers take
-- it from the result then.
ALTER TABLE tests ADD COLUMN IF NOT EXISTS outcome text;

-- The months already there get their measurements partitions.
DO $$
DECLARE
    month record;
BEGIN
    FOR month IN SELECT c.relname, pg_get_expr(c.relpartbound, c.oid) AS bound
                 FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
                 WHERE i.inhparent = 'runs'::regclass LOOP
        EXECUTE format('CREATE TABLE IF NOT EXISTS %I PARTITION OF measurements %s',
                       'measurements' || substr(month.relname, 5), month.bound);
    END LOOP;
END
$$;

-- New months get theirs with the others: a zorvane_ensure_month that goes over every
-- partitioned table of the schema takes the new table as it is; the first one, which names
-- its tables, is given that form.
DO $$
BEGIN
    IF (SELECT prosrc FROM pg_proc WHERE proname = 'zorvane_ensure_month') NOT LIKE
           '%pg_partitioned_table%' THEN
        EXECUTE $function$
CREATE OR REPLACE FUNCTION zorvane_ensure_month(at timestamptz) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $body$
DECLARE
    first timestamptz := date_trunc('month', at AT TIME ZONE 'UTC') AT TIME ZONE 'UTC';
    next timestamptz := first + interval '1 month';
    suffix text := to_char(first AT TIME ZONE 'UTC', '"y"YYYY"m"MM');
    parent text;
BEGIN
    IF to_regclass('runs_' || suffix) IS NOT NULL THEN
        RETURN;
    END IF;
    -- Two stations starting the same month at once must not both create it.
    PERFORM pg_advisory_xact_lock(hashtext('zorvane_ensure_month'));
    FOR parent IN SELECT c.relname FROM pg_partitioned_table p JOIN pg_class c ON c.oid = p.partrelid
                  WHERE c.relnamespace = 'public'::regnamespace ORDER BY c.relname LOOP
        EXECUTE format('CREATE TABLE IF NOT EXISTS %I PARTITION OF %I FOR VALUES FROM (%L) TO (%L)',
                       parent || '_' || suffix, parent, first, next);
    END LOOP;
END
$body$;
$function$;
    END IF;
END
$$;
REVOKE ALL ON FUNCTION zorvane_ensure_month(timestamptz) FROM PUBLIC;

-- Where the filling of the runs stored before this migration has got to: tests are taken in
-- key order from after (run_start, run_id, line), a batch a transaction, so the filling can
-- be stopped and started again (zorvanetp --db-upgrade goes on where it stopped).
CREATE TABLE IF NOT EXISTS measurements_backfill (
    only_row  boolean     PRIMARY KEY DEFAULT true CHECK (only_row),
    run_start timestamptz,
    run_id    uuid,
    line      integer,
    done      boolean     NOT NULL DEFAULT false
);
INSERT INTO measurements_backfill (only_row, done)
    SELECT true, NOT EXISTS (SELECT FROM tests) ON CONFLICT DO NOTHING;

-- Rights by row where the database has them: a station adds measurements only to its own
-- open runs, as it adds their tests.
DO $$
BEGIN
    IF to_regprocedure('zorvane_guard_run_rows(regclass)') IS NOT NULL THEN
        PERFORM zorvane_guard_run_rows('measurements');
    ELSE
        GRANT SELECT ON measurements TO zorvane_station, zorvane_reader;
        GRANT INSERT ON measurements TO zorvane_station;
    END IF;
END
$$;
GRANT SELECT ON measurements_backfill TO zorvane_station, zorvane_reader;
