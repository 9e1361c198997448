#pragma once
// libpq, loaded the first time the database is used rather than linked: a station without it
// (no libpq5 on Linux, no DLLs beside the program on Windows) runs as one without a database.
#include <libpq-fe.h>

#include <string>

namespace fleet::pq {

// Every libpq entry the program calls.
// clang-format off
#define ZORVANE_LIBPQ_ENTRIES(X) \
    X(PQclear) \
    X(PQntuples) \
    X(PQnfields) \
    X(PQgetvalue) \
    X(PQgetlength) \
    X(PQgetisnull) \
    X(PQcmdTuples) \
    X(PQfinish) \
    X(PQsocket) \
    X(PQconnectStartParams) \
    X(PQstatus) \
    X(PQerrorMessage) \
    X(PQconnectPoll) \
    X(PQsetnonblocking) \
    X(PQsetNoticeProcessor) \
    X(PQflush) \
    X(PQconsumeInput) \
    X(PQisBusy) \
    X(PQgetResult) \
    X(PQresultStatus) \
    X(PQresultErrorMessage) \
    X(PQsendQueryParams) \
    X(PQsendQuery) \
    X(PQlibVersion) \
    X(PQsslInUse) \
    X(PQconnectionNeedsPassword) \
    X(PQuser)
// clang-format on

struct Api {
#define ZORVANE_LIBPQ_ENTRY(name) decltype(&::name) name = nullptr;
    ZORVANE_LIBPQ_ENTRIES(ZORVANE_LIBPQ_ENTRY)
#undef ZORVANE_LIBPQ_ENTRY
};

// The library's entries, loaded once for the process; nullptr with error set when it cannot
// be (then the same error on every call). The error says what the database needs.
const Api* load(std::string& error);

// The loaded library; only after load() gave it.
const Api& api();

}  // namespace fleet::pq
