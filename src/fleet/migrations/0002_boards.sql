-- Where each board's runs are, in one table that is not partitioned: a board's life over
-- years of months is one index lookup here, and then reads only the months it ran in. A
-- board's first run (the one first-pass yield counts) is kept beside it.
CREATE TABLE IF NOT EXISTS board_runs (
    serial     text        NOT NULL,
    start_time timestamptz NOT NULL,
    run_id     uuid        NOT NULL,
    PRIMARY KEY (serial, start_time, run_id)
);

CREATE TABLE IF NOT EXISTS boards (
    serial        text        PRIMARY KEY,
    first_start   timestamptz NOT NULL,
    first_run_id  uuid        NOT NULL,
    first_station text        NOT NULL,
    first_passed  boolean     -- NULL until the first run has ended, and when it was interrupted
);
CREATE INDEX IF NOT EXISTS boards_first_start ON boards (first_start);

INSERT INTO board_runs (serial, start_time, run_id)
    SELECT serial, start_time, run_id FROM runs WHERE serial <> ''
    ON CONFLICT DO NOTHING;
INSERT INTO boards (serial, first_start, first_run_id, first_station, first_passed)
    SELECT DISTINCT ON (serial) serial, start_time, run_id, station,
           CASE WHEN interrupted THEN NULL ELSE status = '正常終了' END
    FROM runs WHERE serial <> ''
    ORDER BY serial, start_time, run_id
    ON CONFLICT DO NOTHING;

GRANT SELECT ON board_runs, boards TO zorvane_station, zorvane_reader;
GRANT INSERT ON board_runs, boards TO zorvane_station;
-- A record of an earlier run arriving late (a collector catching up) moves the first run;
-- the first run's closing line gives its outcome.
GRANT UPDATE (first_start, first_run_id, first_station, first_passed) ON boards TO zorvane_station;
