// PostgreSQL plumbing for the shared store: query results and parameters, a pool of
// connections that never makes a caller wait without bound, and the schema, set up on a new
// database and brought up to date on an old one.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace scores::pg {

// A query's result, cleared when it goes.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result(Result&& other) noexcept : r_(other.r_) { other.r_ = nullptr; }
    bool Ok() const {
        const auto s = PQresultStatus(r_);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    int Rows() const { return Ok() ? PQntuples(r_) : 0; }
    std::string Text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), size_t(PQgetlength(r_, row, col)));
    }
    bool Failed() const { return !Ok(); }
    // The failure's SQLSTATE ("40P01": a deadlock's victim), "" when there is none.
    std::string State() const {
        const char* s = r_ ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
        return s ? s : "";
    }
    bool Null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    int64_t Int(int row, int col) const { return Null(row, col) ? 0 : std::stoll(Text(row, col)); }
    std::string Bytes(int row, int col) const {
        size_t n = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r_, row, col)), &n);
        if (!raw) return {};
        std::string out(reinterpret_cast<const char*>(raw), n);
        PQfreemem(raw);
        return out;
    }
    int64_t Affected() const { return Ok() ? std::atoll(PQcmdTuples(r_)) : 0; }

private:
    PGresult* r_;
};

// A query parameter: text, or raw bytes sent in binary (bytea).
struct Param {
    std::string value;
    bool binary = false;
    Param(std::string v) : value(std::move(v)) {}
    Param(const char* v) : value(v) {}
    Param(int64_t v) : value(std::to_string(v)) {}
    Param(int32_t v) : value(std::to_string(v)) {}
    static Param Bytes(const std::string& v) {
        Param p(v);
        p.binary = true;
        return p;
    }
};

// ---- Statements ----
// A failure is noted for the transaction it ends (see Transaction below).
Result Query(PGconn* c, const char* sql, const std::vector<Param>& params = {});
bool Command(PGconn* c, const char* sql);

// Opens a connection; nullptr, with `error` set (one line), when the database cannot be reached.
PGconn* Connect(const std::string& uri, std::string& error);

// Connections kept open for reuse, at most `size` at once. Take waits at most `wait_ms` for
// one; then it gives nothing, and the caller answers that it is busy.
class Pool {
public:
    Pool(std::string uri, int size, int wait_ms) : uri_(std::move(uri)), size_(size), wait_ms_(wait_ms) {}
    ~Pool();
    PGconn* Take();
    // Back to the pool; a broken connection, or one left inside a transaction, is closed.
    void Give(PGconn* c);

private:
    std::string uri_;
    int size_, wait_ms_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<PGconn*> idle_;
    int open_ = 0;
};

// A pooled connection for the length of one call; `c` is nullptr when none came in time.
struct Lease {
    Pool& pool;
    PGconn* c;
    explicit Lease(Pool& p) : pool(p), c(p.Take()) {}
    ~Lease() {
        if (c) pool.Give(c);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
};

// ---- Transactions ----
// Commits when `ok`, rolls back otherwise; true only for a committed transaction.
bool End(PGconn* c, bool ok);

// How many times in all a transaction is run that PostgreSQL ended as a deadlock's victim
// (SQLSTATE 40P01) or for a serialisation failure (40001).
constexpr int kTransactionAttempts = 3;
// Whether the first statement to fail on this thread since ResetFailures failed that way.
bool FirstFailureRetryable();
// Forgets this thread's failures (as at its start).
void ResetFailures();

// Runs `body` inside BEGIN and its end; `body` gives whether to commit, and starts afresh
// each time (it may run again). True only for a committed transaction.
template <class Body>
bool Transaction(PGconn* c, Body&& body) {
    for (int attempt = 1;; ++attempt) {
        ResetFailures();
        if (!Command(c, "BEGIN")) return false;
        if (End(c, body())) return true;
        if (attempt >= kTransactionAttempts || !FirstFailureRetryable()) return false;
    }
}

// Creates what is missing; serialised across instances starting together.
bool SetUp(PGconn* c, std::string& error);

}  // namespace scores::pg
