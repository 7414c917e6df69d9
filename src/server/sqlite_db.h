// The SQLite file's plumbing for the embedded store: prepared statements, transactions, and
// the schema, set up on a new file and brought up to date on an old one.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace scores::sqlite {

// A prepared statement that finalises itself; Bind… take 1-based positions.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Statement() { sqlite3_finalize(s_); }
    explicit operator bool() const { return s_ != nullptr; }
    Statement& Text(int i, const std::string& v) {
        sqlite3_bind_text(s_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Blob(int i, const std::string& v) {
        sqlite3_bind_blob(s_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Int(int i, int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    int Step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
    bool Done() { return Step() == SQLITE_DONE; }
    int64_t Int(int col) const { return sqlite3_column_int64(s_, col); }
    std::string Text(int col) const {
        const void* t = sqlite3_column_blob(s_, col);
        return t ? std::string(static_cast<const char*>(t), size_t(sqlite3_column_bytes(s_, col))) : std::string();
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

inline bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) { open_ = Exec(db_, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (open_) Exec(db_, "ROLLBACK");
    }
    explicit operator bool() const { return open_; }
    bool Commit() {
        if (!open_ || !Exec(db_, "COMMIT")) return false;
        open_ = false;
        return true;
    }

private:
    sqlite3* db_;
    bool open_ = false;
};


// Creates what is missing: tables, columns added since a file was made (with their
// defaults for old rows), indexes. False, with `error`, when the file cannot be set up.
bool SetUp(sqlite3* db, std::string& error);

}  // namespace scores::sqlite
