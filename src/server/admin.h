// The operator's commands of zerov-scores, run beside a running server on the same store:
// backup and restore of an SQLite store, and moderation (hiding rows from every board).
#pragma once

#include <string>
#include <vector>

namespace scores {

// ---- Commands ----

// Whether `word` names one: backup, restore, hide, unhide, list.
bool IsAdminCommand(const std::string& word);
// Runs the command `args` (its name first); `default_db` when no --db is given. The exit
// status: 0 done, 1 failed, 2 misused.
int RunAdminCommand(const std::vector<std::string>& args, const std::string& default_db);

// ---- SQLite copies ----

// A consistent copy of the SQLite store `from` (which a server may be writing) in `to`,
// written beside it and renamed into place: one file, replays included, no claims held.
bool BackupSqlite(const std::string& from, const std::string& to, std::string& error);
// Replaces the store `to` with the copy `from`, after checking the copy reads as a store;
// refused while a server uses `to`.
bool RestoreSqlite(const std::string& from, const std::string& to, std::string& error);

}  // namespace scores
