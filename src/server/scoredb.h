// The score server's storage: one SQLite file in WAL mode, every score committed before
// it is acknowledged.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace scores {

struct ScoreRow {
    std::string name;
    int32_t score = 0;
    int32_t level = 0;
    std::string date, version, platform;
};

class ScoreDb {
public:
    ScoreDb() = default;
    ~ScoreDb();
    ScoreDb(const ScoreDb&) = delete;
    ScoreDb& operator=(const ScoreDb&) = delete;

    // Opens (creating when needed) the database file; false with `error` set on failure.
    bool Open(const std::string& path, std::string& error);
    // Stores one row; true only once it is committed to the file.
    bool Add(const ScoreRow& row);
    // The best `limit` rows, best first; equal scores in the order they arrived.
    std::vector<ScoreRow> Best(int limit);
    int64_t Count();

private:
    std::mutex m_;
    sqlite3* db_ = nullptr;
};

}  // namespace scores
