/*
 * Runs SQL on a PostgreSQL server through libpq's non-blocking calls, so that each wait has a
 * deadline and can be ended by a stop signal. Connection::open connects and sets the session's
 * timeouts; exec and execScript then send a statement, and collect flushes it and reads the
 * answers to their end. The waits go through waitFor, and a wait that fails marks the connection
 * broken, after which exec and execScript refuse at once. Params gathers the values to bind, and
 * Result owns the answer.
 */
#include "fleet/connection.h"

#include <libpq-fe.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fleet/conninfo.h"
#include "fleet/libpq.h"
#include "platform/socket_wait.h"

namespace fleet {

using Clock = std::chrono::steady_clock;

// exec compares against this text to recognise a timeout and put a fuller message in its place.
const char* const kNoAnswer = "the database did not answer in time";

// Takes ownership of the libpq result, which may be null; the destructor clears it.
Result::Result(pg_result* r) : result_(r) {}
Result::~Result() {
    if (result_) pq::api().PQclear(result_);
}
// The source is emptied so that only one of the two clears the result.
Result::Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
Result& Result::operator=(Result&& other) noexcept {
    if (this != &other) {
        if (result_) pq::api().PQclear(result_);
        result_ = other.result_;
        other.result_ = nullptr;
    }
    return *this;
}
int Result::rows() const { return result_ ? pq::api().PQntuples(result_) : 0; }
int Result::columns() const { return result_ ? pq::api().PQnfields(result_) : 0; }
// The view points into the libpq result and is valid only while this Result lives. The length
// comes from libpq, so zero bytes inside a value survive. An SQL null reads as empty here too;
// isNull tells them apart.
std::string_view Result::value(int row, int column) const {
    return {pq::api().PQgetvalue(result_, row, column),
            static_cast<std::size_t>(pq::api().PQgetlength(result_, row, column))};
}
bool Result::isNull(int row, int column) const {
    return pq::api().PQgetisnull(result_, row, column);
}
// libpq gives an empty text for commands that count no rows, which becomes 0.
long Result::affected() const {
    const char* n = result_ ? pq::api().PQcmdTuples(result_) : "";
    return *n ? std::strtol(n, nullptr, 10) : 0;
}

// Each value adds one entry to the three lists, which must stay the same length because exec walks
// them by one index. The order of the calls is the order of $1, $2 and so on.
Params& Params::text(std::string_view value) {
    values_.emplace_back(value);
    nulls_.push_back(false);
    binary_.push_back(false);
    return *this;
}
// The empty value only holds the place; exec sends a null pointer for it because of the flag.
Params& Params::null() {
    values_.emplace_back();
    nulls_.push_back(true);
    binary_.push_back(false);
    return *this;
}
Params& Params::number(long long value) { return text(std::to_string(value)); }
// Seventeen significant digits are enough to bring the same double back.
Params& Params::number(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return text(buffer);
}
Params& Params::boolean(bool value) { return text(value ? "t" : "f"); }
// Goes in as text and is then marked binary, so exec has it sent by its length and zero bytes do
// not end it.
Params& Params::bytes(std::string_view value) {
    text(value);
    binary_.back() = true;
    return *this;
}

namespace {

// The server's notices (NOTICE, WARNING, their DETAIL and HINT) as the program's own lines:
// prefixed, on one line.
void showNotice(void*, const char* message) {
    std::string line = "zorvanetp: database: ";
    for (const char* p = message; *p; ++p) {
        bool blank = *p == '\n' || *p == '\t' || *p == '\r';
        // Runs of breaks and tabs shrink to one space. The line starts with the prefix, so back()
        // has a character to look at.
        if (blank && line.back() == ' ') continue;
        line += blank ? ' ' : *p;
    }
    while (line.back() == ' ') line.pop_back();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

Connection::~Connection() {
    // The connection is non-blocking: closing never waits for a server that stopped reading.
    if (conn_) pq::api().PQfinish(conn_);
}

// The deadline is a point in time, so repeated waits share one allowance instead of starting it
// afresh. The socket is asked for on each call because libpq may change it while connecting.
bool Connection::waitFor(bool writable, Clock::time_point deadline, std::string& error) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    switch (platform::waitForSocket(pq::api().PQsocket(conn_), writable, stop_,
                                    std::max(left, std::chrono::milliseconds(0)), error)) {
        case platform::SocketReady::Ready:
            return true;
        case platform::SocketReady::Stopped:
            error = "stopped";
            break;
        case platform::SocketReady::TimedOut:
            error = kNoAnswer;
            break;
        case platform::SocketReady::Failed:
            break;
    }
    // After a stop or a timeout an answer may still be on its way, and the next statement would
    // take it for its own. The connection is therefore given up, not reused.
    broken_ = true;
    return false;
}

bool Connection::libraryAvailable(std::string& error) { return pq::load(error) != nullptr; }

// The new Connection is held by a unique_ptr from the start, so each early return also closes a
// half-open connection.
std::unique_ptr<Connection> Connection::open(const std::string& conninfo, const Limits& limits,
                                             std::string& error, const platform::StopSignal* stop) {
    if (!pq::load(error)) return nullptr;
    std::unique_ptr<Connection> c(new Connection);
    c->stop_ = stop;
    c->limits_ = limits;
    // Rounded down to whole seconds but at least 1: 2500 ms gives 2, and 300 ms gives 1, not 0,
    // which libpq takes as no limit.
    std::string seconds = std::to_string(std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::seconds>(limits.connectTimeout).count()));
    // Our defaults come first: what the conninfo says wins over them. Keepalives notice a
    // peer that vanished while a connection sits idle between uploads.
    const char* keys[] = {
        "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
        "keepalives_count", "application_name", "dbname",          nullptr};
    const char* values[] = {seconds.c_str(),  "1",    "10", "5", "3", "zorvanetp",
                            conninfo.c_str(), nullptr};
    // The final 1 makes libpq read the dbname value as a whole connection string. A later key wins
    // over an earlier one, so dbname has to stay last for the conninfo to override the defaults.
    c->conn_ = pq::api().PQconnectStartParams(keys, values, 1);
    if (!c->conn_) {
        error = "out of memory";
        return nullptr;
    }
    // Every error text that goes through here passes maskedError first and is then put on one
    // line.
    auto fail = [&](std::string why) {
        // libpq's messages run over lines; ours are one line each.
        std::string flat;
        for (char ch : maskedError(why, conninfo)) {
            bool blank = ch == '\n' || ch == '\t' || ch == '\r';
            if (blank && (flat.empty() || flat.back() == ' ')) continue;
            flat += blank ? ' ' : ch;
        }
        while (!flat.empty() && flat.back() == ' ') flat.pop_back();
        error = flat;
        return nullptr;
    };
    if (pq::api().PQstatus(c->conn_) == CONNECTION_BAD)
        return fail(pq::api().PQerrorMessage(c->conn_));
    // libpq leaves connect_timeout to the caller of PQconnectPoll.
    auto deadline = Clock::now() + limits.connectTimeout;
    // libpq asks for the first wait to be for writing, before PQconnectPoll has been called at
    // all.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED) {
            std::string why = pq::api().PQerrorMessage(c->conn_);
            // Said as what it is, with the user and never the password: a refused login is
            // not a server that cannot be reached.
            if (why.find("authentication failed") != std::string::npos ||
                pq::api().PQconnectionNeedsPassword(c->conn_))
                why = "authentication failed for user \"" +
                      std::string(pq::api().PQuser(c->conn_)) + "\": " + why;
            return fail(why);
        }
        std::string why;
        // A stop is passed on as plain "stopped", without the words that would make it look like a
        // connection failure.
        if (!c->waitFor(state == PGRES_POLLING_WRITING, deadline, why))
            return fail(why == "stopped" ? why : "cannot connect: " + why);
        state = pq::api().PQconnectPoll(c->conn_);
    }
    // From here on a send may leave part of the statement in libpq's buffer, which is why collect
    // flushes first.
    if (pq::api().PQsetnonblocking(c->conn_, 1) != 0)
        return fail(pq::api().PQerrorMessage(c->conn_));
    pq::api().PQsetNoticeProcessor(c->conn_, showNotice, nullptr);
    // set_config is used because SET takes no bound parameters; its false makes the settings last
    // for the session and not just the transaction.
    std::string why;
    // Notices of the program's own statements ("already exists, skipping") tell nobody anything.
    auto set = c->exec(
        "SELECT set_config('statement_timeout', $1, false), "
        "set_config('idle_in_transaction_session_timeout', $2, false), "
        "set_config('client_min_messages', 'warning', false)",
        Params()
            .text(std::to_string(limits.statementTimeout.count()))
            .text(std::to_string(limits.idleInTransactionTimeout.count())),
        why);
    if (!set) return fail(why);
    return c;
}

// Reads until libpq has no more results, even after an error, because a new statement cannot be
// sent before that. The deadline covers both sending and reading.
std::optional<Result> Connection::collect(Clock::time_point deadline, std::string& error) {
    // Flush what libpq could not send at once.
    for (;;) {
        // 0 means everything is sent, a negative value is a failure, and otherwise data is still
        // waiting for the socket.
        int f = pq::api().PQflush(conn_);
        if (f == 0) break;
        if (f < 0) {
            error = pq::api().PQerrorMessage(conn_);
            broken_ = true;
            return std::nullopt;
        }
        if (!waitFor(true, deadline, error)) return std::nullopt;
        if (!pq::api().PQconsumeInput(conn_)) {
            error = pq::api().PQerrorMessage(conn_);
            broken_ = true;
            return std::nullopt;
        }
    }
    std::optional<Result> last;
    std::string failure;
    for (;;) {
        // PQgetResult would block while libpq is busy, past the deadline and deaf to a stop, so
        // the waiting is done here.
        while (pq::api().PQisBusy(conn_)) {
            if (!waitFor(false, deadline, error)) return std::nullopt;
            if (!pq::api().PQconsumeInput(conn_)) {
                error = pq::api().PQerrorMessage(conn_);
                broken_ = true;
                return std::nullopt;
            }
        }
        PGresult* r = pq::api().PQgetResult(conn_);
        if (!r) break;
        // Taken into a Result at once, so it is cleared whatever follows. The first error is kept,
        // and of several results the last one is returned.
        Result result(r);
        ExecStatusType status = pq::api().PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && failure.empty())
            failure = pq::api().PQresultErrorMessage(r);
        last = std::move(result);
    }
    // A lost connection can arrive as an ordinary error result, so the state is checked
    // separately.
    if (pq::api().PQstatus(conn_) == CONNECTION_BAD) broken_ = true;
    if (!failure.empty() || !last) {
        error = failure.empty() ? std::string(pq::api().PQerrorMessage(conn_)) : failure;
        while (!error.empty() && error.back() == '\n') error.pop_back();
        return std::nullopt;
    }
    return last;
}

// An SQL error leaves the connection usable for the next call; a failed wait does not.
std::optional<Result> Connection::exec(std::string_view sql, const Params& params,
                                       std::string& error) {
    if (broken_) {
        error = "the connection was lost";
        return std::nullopt;
    }
    // libpq needs a terminated string, which a string_view does not promise.
    std::string text(sql);
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (std::size_t i = 0; i < params.values_.size(); ++i) {
        // These pointers borrow from params, which outlives the send. libpq uses the lengths only
        // for binary values.
        values.push_back(params.nulls_[i] ? nullptr : params.values_[i].data());
        lengths.push_back(static_cast<int>(params.values_[i].size()));
        formats.push_back(params.binary_[i] ? 1 : 0);
    }
    // The null type list lets the server work out the parameter types, and the closing 0 asks for
    // results as text.
    if (!pq::api().PQsendQueryParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr,
                                     values.data(), lengths.data(), formats.data(), 0)) {
        error = pq::api().PQerrorMessage(conn_);
        if (pq::api().PQstatus(conn_) == CONNECTION_BAD) broken_ = true;
        return std::nullopt;
    }
    // Two seconds more than the server's own statement_timeout, so a slow statement is normally
    // cancelled by the server, which keeps the connection. With 30 s the wait here ends at 32 s.
    auto result = collect(Clock::now() + limits_.statementTimeout + std::chrono::seconds(2), error);
    if (!result && error == kNoAnswer)
        error = "the database did not answer within " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(limits_.statementTimeout)
                        .count()) +
                " s (a server that hangs, or the network gone)";
    return result;
}

// PQsendQuery allows several statements in one text but no parameters. Their rows are dropped, and
// one deadline covers the whole script.
bool Connection::execScript(std::string_view sql, std::string& error) {
    if (broken_) {
        error = "the connection was lost";
        return false;
    }
    std::string text(sql);
    if (!pq::api().PQsendQuery(conn_, text.c_str())) {
        error = pq::api().PQerrorMessage(conn_);
        return false;
    }
    return collect(Clock::now() + limits_.statementTimeout + std::chrono::seconds(2), error)
        .has_value();
}

}  // namespace fleet
