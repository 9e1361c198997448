-- Runs, their tests and the converter fits, partitioned by month of the run's start so that
-- a query over a month reads that month alone and old months are dropped whole.
CREATE TABLE IF NOT EXISTS runs (
    run_id          uuid        NOT NULL,
    start_time      timestamptz NOT NULL,
    start_text      text        NOT NULL,  -- as the station wrote it, with its own offset
    serial          text        NOT NULL,
    operator        text        NOT NULL,
    station         text        NOT NULL,
    host            text        NOT NULL,
    program_version text        NOT NULL,
    board_library   text        NOT NULL,
    board_id        integer     NOT NULL,
    dsp_path        text,
    dsp_size        bigint,
    dsp_sha256      text,
    run_list        text[]      NOT NULL,
    count_text      text        NOT NULL,
    repeat_count    integer     NOT NULL,
    policy          text        NOT NULL,
    parameters      jsonb,
    header          json        NOT NULL,  -- the header line exactly, json keeps every byte
    record_format   integer     NOT NULL,
    interrupted     boolean     NOT NULL DEFAULT true,
    end_time        timestamptz,
    elapsed_seconds double precision,
    status          text,
    status_colour   text,
    verdict         bigint,
    uploaded_at     timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (run_id, start_time)
) PARTITION BY RANGE (start_time);

CREATE TABLE IF NOT EXISTS tests (
    run_id     uuid        NOT NULL,
    run_start  timestamptz NOT NULL,
    line       integer     NOT NULL,  -- line number in the record; the header is line 1
    pass       bigint      NOT NULL,
    test_index integer     NOT NULL,
    name       text        NOT NULL,
    result     bigint      NOT NULL,
    verdict    text        NOT NULL,
    start_time timestamptz,
    seconds    double precision,
    log        bytea       NOT NULL,  -- UTF-8 bytes exactly as logged; text cannot hold NUL
    diagnosis  jsonb,
    PRIMARY KEY (run_id, line, run_start)
) PARTITION BY RANGE (run_start);

CREATE TABLE IF NOT EXISTS converter_fits (
    run_id     uuid        NOT NULL,
    run_start  timestamptz NOT NULL,
    line       integer     NOT NULL,
    converter  integer     NOT NULL,
    state      text        NOT NULL,
    gain       double precision,
    offset_lsb double precision,
    noise_rms  double precision,
    PRIMARY KEY (run_id, line, converter, run_start)
) PARTITION BY RANGE (run_start);

CREATE INDEX IF NOT EXISTS runs_serial ON runs (serial, start_time);
CREATE INDEX IF NOT EXISTS runs_station_time ON runs (station, start_time);
CREATE INDEX IF NOT EXISTS runs_start ON runs (start_time);
CREATE INDEX IF NOT EXISTS tests_name_verdict ON tests (name, verdict);
CREATE INDEX IF NOT EXISTS tests_start ON tests (start_time);

-- The month of a start time gets its partitions on first use. Stations have no DDL right;
-- they call this, which runs with its owner's rights.
CREATE OR REPLACE FUNCTION zorvane_ensure_month(at timestamptz) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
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
    FOREACH parent IN ARRAY ARRAY['runs', 'tests', 'converter_fits'] LOOP
        EXECUTE format('CREATE TABLE IF NOT EXISTS %I PARTITION OF %I FOR VALUES FROM (%L) TO (%L)',
                       parent || '_' || suffix, parent, first, next);
    END LOOP;
END
$$;
REVOKE ALL ON FUNCTION zorvane_ensure_month(timestamptz) FROM PUBLIC;

-- Group roles; logins join them (see the README). Roles belong to the whole cluster, so a
-- second database, or two migrations at once, find them already there.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'zorvane_station') THEN
        BEGIN
            CREATE ROLE zorvane_station NOLOGIN;
        EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL;
        END;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'zorvane_reader') THEN
        BEGIN
            CREATE ROLE zorvane_reader NOLOGIN;
        EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL;
        END;
    END IF;
END
$$;

REVOKE CREATE ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO zorvane_station, zorvane_reader;
GRANT SELECT ON runs, tests, converter_fits, zorvane_schema_version TO zorvane_station, zorvane_reader;
GRANT INSERT ON runs, tests, converter_fits TO zorvane_station;
-- A record that grew since its last upload brings its closing line: only those columns change.
GRANT UPDATE (interrupted, end_time, elapsed_seconds, status, status_colour, verdict, uploaded_at)
    ON runs TO zorvane_station;
GRANT EXECUTE ON FUNCTION zorvane_ensure_month(timestamptz) TO zorvane_station;
