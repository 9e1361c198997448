-- Rights by row. A login writes only for the stations this table names: a station's login has
-- one row, its own station as its records name it; a collector's login has a row for each
-- station whose folders it imports. The owner fills it; a login without rows writes nothing.
CREATE TABLE IF NOT EXISTS zorvane_logins (
    login   name NOT NULL,
    station text NOT NULL,
    PRIMARY KEY (login, station)
);

-- The months zorvane_ensure_month makes partitions for, counted from this month: one row,
-- changed by the owner only.
CREATE TABLE IF NOT EXISTS zorvane_settings (
    only_row     boolean PRIMARY KEY DEFAULT true CHECK (only_row),
    months_back  integer NOT NULL DEFAULT 13 CHECK (months_back >= 0),
    months_ahead integer NOT NULL DEFAULT 1 CHECK (months_ahead >= 0)
);
INSERT INTO zorvane_settings DEFAULT VALUES ON CONFLICT DO NOTHING;

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'zorvane_collector') THEN
        BEGIN
            CREATE ROLE zorvane_collector NOLOGIN;
        EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL;
        END;
    END IF;
END
$$;

-- Runs as the caller: current_user is the login (a SECURITY DEFINER function would see its
-- owner).
CREATE OR REPLACE FUNCTION zorvane_writes_for(station text) RETURNS boolean
LANGUAGE sql STABLE AS $$
    SELECT EXISTS (SELECT FROM public.zorvane_logins l
                   WHERE l.login = current_user AND l.station = $1)
$$;

-- A run's rows (tests, fits, measurements) go only to a run of the caller's stations that is
-- still open, or that this very transaction stored or closed: a record sent whole brings its
-- closing line with its tests. A closed run never gets another row.
CREATE OR REPLACE FUNCTION zorvane_may_add_to(run uuid, run_start timestamptz) RETURNS boolean
LANGUAGE sql STABLE AS $$
    SELECT EXISTS (SELECT FROM public.runs r
                   WHERE r.run_id = $1 AND r.start_time = $2
                     AND public.zorvane_writes_for(r.station)
                     AND (r.interrupted OR r.xmin = pg_current_xact_id()::xid))
$$;

-- The rights of a table of a run's rows (columns run_id and run_start): everyone who may read
-- reads every row; stations and collectors insert rows of their own open runs, and change or
-- delete none. One call per table.
CREATE OR REPLACE FUNCTION zorvane_guard_run_rows(child regclass) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    EXECUTE format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', child);
    EXECUTE format('CREATE POLICY read_all ON %s FOR SELECT USING (true)', child);
    EXECUTE format('CREATE POLICY add_to_own_open_run ON %s FOR INSERT '
                   'TO zorvane_station, zorvane_collector '
                   'WITH CHECK (zorvane_may_add_to(run_id, run_start))', child);
    EXECUTE format('GRANT SELECT ON %s TO zorvane_station, zorvane_collector, zorvane_reader',
                   child);
    EXECUTE format('GRANT INSERT ON %s TO zorvane_station, zorvane_collector', child);
END
$$;
REVOKE ALL ON FUNCTION zorvane_guard_run_rows(regclass) FROM PUBLIC;

ALTER TABLE runs ENABLE ROW LEVEL SECURITY;
CREATE POLICY read_all ON runs FOR SELECT USING (true);
CREATE POLICY insert_own ON runs FOR INSERT TO zorvane_station, zorvane_collector
    WITH CHECK (zorvane_writes_for(station));
-- The closing line, once: only an open run of the caller's stations, and it ends closed.
CREATE POLICY close_own_open ON runs FOR UPDATE TO zorvane_station, zorvane_collector
    USING (interrupted AND end_time IS NULL AND zorvane_writes_for(station))
    WITH CHECK (NOT interrupted AND zorvane_writes_for(station));

SELECT zorvane_guard_run_rows('tests');
SELECT zorvane_guard_run_rows('converter_fits');
-- A database that has the measurements already (their migration came first).
DO $$
BEGIN
    IF to_regclass('measurements') IS NOT NULL THEN
        PERFORM zorvane_guard_run_rows('measurements');
    END IF;
END
$$;

GRANT SELECT ON runs, zorvane_schema_version TO zorvane_collector;
GRANT INSERT ON runs TO zorvane_collector;
GRANT UPDATE (interrupted, end_time, elapsed_seconds, status, status_colour, verdict, uploaded_at)
    ON runs TO zorvane_collector;
GRANT SELECT ON zorvane_logins, zorvane_settings TO zorvane_station, zorvane_collector,
    zorvane_reader;

-- The boards are the database's own: kept from the runs stored, never written by a login.
REVOKE INSERT, UPDATE, DELETE ON board_runs, boards FROM zorvane_station;
GRANT SELECT ON board_runs, boards TO zorvane_collector;

CREATE OR REPLACE FUNCTION zorvane_note_boards() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    INSERT INTO board_runs (serial, start_time, run_id)
        SELECT serial, start_time, run_id FROM stored WHERE serial <> ''
        ON CONFLICT DO NOTHING;
    -- A record of an earlier run arriving late (a collector catching up) moves the first
    -- run; the first run's closing line gives its outcome.
    INSERT INTO boards (serial, first_start, first_run_id, first_station, first_passed)
        SELECT DISTINCT ON (serial) serial, start_time, run_id, station,
               CASE WHEN interrupted THEN NULL ELSE status = '正常終了' END
        FROM stored WHERE serial <> ''
        ORDER BY serial, start_time, run_id
        ON CONFLICT (serial) DO UPDATE SET first_start = EXCLUDED.first_start,
            first_run_id = EXCLUDED.first_run_id, first_station = EXCLUDED.first_station,
            first_passed = EXCLUDED.first_passed
        WHERE EXCLUDED.first_start < boards.first_start
           OR (EXCLUDED.first_run_id = boards.first_run_id AND boards.first_passed IS NULL
               AND EXCLUDED.first_passed IS NOT NULL);
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION zorvane_note_boards() FROM PUBLIC;
CREATE TRIGGER boards_of_stored_runs AFTER INSERT ON runs REFERENCING NEW TABLE AS stored
    FOR EACH STATEMENT EXECUTE FUNCTION zorvane_note_boards();
CREATE TRIGGER boards_of_closed_runs AFTER UPDATE ON runs REFERENCING NEW TABLE AS stored
    FOR EACH STATEMENT EXECUTE FUNCTION zorvane_note_boards();

-- Partitions only for months near now: a login cannot fill the catalogue with years to come.
-- A month that has its partitions already is always taken.
CREATE OR REPLACE FUNCTION zorvane_ensure_month(at timestamptz) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    first timestamptz := date_trunc('month', at AT TIME ZONE 'UTC') AT TIME ZONE 'UTC';
    next timestamptz := first + interval '1 month';
    suffix text := to_char(first AT TIME ZONE 'UTC', '"y"YYYY"m"MM');
    this_month timestamptz := date_trunc('month', now() AT TIME ZONE 'UTC') AT TIME ZONE 'UTC';
    back integer;
    ahead integer;
    parent text;
BEGIN
    IF to_regclass('runs_' || suffix) IS NOT NULL THEN
        RETURN;
    END IF;
    SELECT months_back, months_ahead INTO back, ahead FROM zorvane_settings;
    IF first < this_month - make_interval(months => coalesce(back, 13))
       OR first > this_month + make_interval(months => coalesce(ahead, 1)) THEN
        RAISE EXCEPTION 'the month % is not one this database takes (% back, % ahead)',
            to_char(first AT TIME ZONE 'UTC', 'YYYY-MM'), coalesce(back, 13), coalesce(ahead, 1)
            USING ERRCODE = 'check_violation',
                  HINT = 'The owner sets them in zorvane_settings.';
    END IF;
    -- Two stations starting the same month at once must not both create it.
    PERFORM pg_advisory_xact_lock(hashtext('zorvane_ensure_month'));
    -- Every partitioned table of the schema is cut by month: a table added later needs nothing
    -- here.
    FOR parent IN SELECT c.relname FROM pg_partitioned_table p JOIN pg_class c ON c.oid = p.partrelid
                  WHERE c.relnamespace = 'public'::regnamespace ORDER BY c.relname LOOP
        EXECUTE format('CREATE TABLE IF NOT EXISTS %I PARTITION OF %I FOR VALUES FROM (%L) TO (%L)',
                       parent || '_' || suffix, parent, first, next);
    END LOOP;
END
$$;
REVOKE ALL ON FUNCTION zorvane_ensure_month(timestamptz) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION zorvane_ensure_month(timestamptz) TO zorvane_station, zorvane_collector;
