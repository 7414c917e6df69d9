// What both homes of the store share: choosing one, the names of the statuses, how player
// names are compared, and the random tokens that mark a run's claims.
#include <sys/random.h>

#include <algorithm>
#include <chrono>

#include "server/replay_header.h"
#include "server/store.h"

namespace scores {

bool IsPostgresAddress(const std::string& where) {
    return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> OpenStore(const std::string& where, std::string& error, const StoreOptions& options) {
    return IsPostgresAddress(where) ? OpenPostgresStore(where, error, options)
                                    : OpenSqliteStore(where, error, options);
}

const char* StatusName(ReplayStatus status) {
    switch (status) {
        case ReplayStatus::Verified: return "verified";
        case ReplayStatus::Rejected: return "rejected";
        case ReplayStatus::Unverifiable: return "unverifiable";
        case ReplayStatus::Duplicate: return "duplicate";
        case ReplayStatus::Pending: break;
    }
    return "pending";
}

ReplayStatus StatusFrom(const std::string& name) {
    for (ReplayStatus s : {ReplayStatus::Verified, ReplayStatus::Rejected, ReplayStatus::Unverifiable,
                           ReplayStatus::Duplicate}) {
        if (name == StatusName(s)) return s;
    }
    return ReplayStatus::Pending;
}

std::string NameKey(const std::string& name) {
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    std::string key = name.substr(first, name.find_last_not_of(' ') - first + 1);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return key;
}

uint64_t RandomToken() {
    uint64_t token = 0;
    if (::getrandom(&token, sizeof token, 0) != ssize_t(sizeof token)) {
        // No entropy from the kernel (it always has some after boot): time and address.
        token = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (uint64_t(reinterpret_cast<uintptr_t>(&token)) << 17);
    }
    return token == 0 ? 1 : token;
}

StoredKeys KeysOfStored(int64_t id, const std::string& body) {
    std::string why;
    const auto facts = ReadReplayFacts(body, why);
    if (!facts) return {"unread " + std::to_string(id), ""};
    return {facts->game_key, facts->outcome_key};
}

const char* const kHiddenReplaySql = "EXISTS (SELECT 1 FROM scores h WHERE h.replay_id = replays.id AND h.hidden)";

BoardSql MakeBoardSql(const BoardQuery& q, bool dollar) {
    BoardSql out;
    auto param = [&](bool number, const std::string& value) {
        out.params.emplace_back(number, value);
        return (dollar ? "$" : "?") + std::to_string(out.params.size());
    };
    // Which rows count: verified ones, of a period, of one player.
    std::string where = " WHERE s.received >= " + param(true, std::to_string(std::max<int64_t>(0, q.since)));
    where += q.hidden ? " AND s.hidden" : " AND NOT s.hidden";
    if (q.verified_only) where += " AND s.replay_id IS NOT NULL";
    if (!q.player.empty()) where += " AND lower(trim(s.name)) = " + param(false, NameKey(q.player));
    const std::string cols = "id, name, score, level, date, version, platform, replay_id, received";
    std::string rows;
    if (q.best_per_player) {
        // Each player's best: the first of their rows, best first, of those that count.
        rows = "SELECT " + cols + " FROM (SELECT s.*, ROW_NUMBER() OVER (PARTITION BY lower(trim(s.name)) "
               "ORDER BY s.score DESC, s.id) AS n FROM scores s" + where + ") b WHERE n = 1";
    } else {
        rows = "SELECT " + cols + " FROM scores s" + where;
    }
    const std::string limit = param(true, std::to_string(std::max(0, q.limit)));
    const std::string offset = param(true, std::to_string(std::max(0, q.offset)));
    // The upload that speaks for each listed row, looked up for those rows only.
    out.text = "SELECT p.id, p.name, p.score, p.level, p.date, p.version, p.platform, p.replay_id, p.received, "
               "u.id, u.status FROM (" + rows + " ORDER BY score DESC, id LIMIT " + limit + " OFFSET " + offset +
               ") p LEFT JOIN replays u ON u.id = COALESCE(p.replay_id, (SELECT r.id FROM replays r "
               "WHERE r.claimed_score = p.score AND r.claimed_wave = p.level AND r.status <> 'verified' "
               "AND lower(trim(r.player)) = lower(trim(p.name)) ORDER BY r.id DESC LIMIT 1)) "
               "ORDER BY p.score DESC, p.id";
    return out;
}

}  // namespace scores
