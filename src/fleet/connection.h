#pragma once
// A connection to the results database whose every wait is bounded: connecting, sending and
// waiting for an answer all poll the socket against a deadline and an optional stop handle,
// so a server that stops answering never holds the caller longer than it allows.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class StopSignal;
}
struct pg_conn;
struct pg_result;

namespace fleet {

struct Limits {
    std::chrono::milliseconds connectTimeout{5000};
    // Server side; the client gives up a little after it, for a server that cannot even
    // cancel (stopped, or the network gone).
    std::chrono::milliseconds statementTimeout{30000};
    // Server side: a session that sits this long inside a transaction without a statement is
    // ended, and its locks with it. The program never waits between a transaction's
    // statements; a station killed in the middle of an upload whose connection outlives it
    // (Wine keeps a killed program's sockets open) would otherwise keep the lines it was
    // sending locked against every later upload of them.
    std::chrono::milliseconds idleInTransactionTimeout{10000};
};

// One statement's answer. Values are text (NULL reads as "" and isNull tells it apart).
class Result {
  public:
    Result() = default;
    explicit Result(pg_result* r);
    ~Result();
    Result(Result&& other) noexcept;
    Result& operator=(Result&& other) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const;
    int columns() const;
    std::string_view value(int row, int column) const;
    bool isNull(int row, int column) const;
    // Rows an INSERT or UPDATE changed.
    long affected() const;

  private:
    pg_result* result_ = nullptr;
};

// Parameters of one statement, sent apart from its text.
class Params {
  public:
    Params& text(std::string_view value);
    Params& null();
    Params& number(long long value);
    Params& number(double value);
    Params& boolean(bool value);
    // Sent in binary, for bytea columns: any byte, NUL included.
    Params& bytes(std::string_view value);
    std::size_t size() const { return values_.size(); }

  private:
    friend class Connection;
    std::vector<std::string> values_;
    std::vector<bool> nulls_, binary_;
};

class Connection {
  public:
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // conninfo as libpq takes it (empty: the PG* variables and ~/.pgpass). stop, when given,
    // is waited on beside the socket: once raised, every wait ends at once with an error.
    // nullptr with error set; the error never holds the password.
    // Whether libpq is there to connect with (loaded on the first call); error says what the
    // database needs when it is not.
    static bool libraryAvailable(std::string& error);

    static std::unique_ptr<Connection> open(const std::string& conninfo, const Limits& limits,
                                            std::string& error,
                                            const platform::StopSignal* stop = nullptr);

    // One statement with parameters. nullopt with error set (the connection is then unusable
    // when broken() says so).
    std::optional<Result> exec(std::string_view sql, const Params& params, std::string& error);
    std::optional<Result> exec(std::string_view sql, std::string& error) {
        return exec(sql, Params{}, error);
    }
    // Several statements of the program's own text (the migrations), without parameters.
    bool execScript(std::string_view sql, std::string& error);

    bool broken() const { return broken_; }

  private:
    Connection() = default;
    bool waitFor(bool writable, std::chrono::steady_clock::time_point deadline, std::string& error);
    std::optional<Result> collect(std::chrono::steady_clock::time_point deadline,
                                  std::string& error);
    pg_conn* conn_ = nullptr;
    const platform::StopSignal* stop_ = nullptr;
    Limits limits_;
    bool broken_ = false;
};

}  // namespace fleet
