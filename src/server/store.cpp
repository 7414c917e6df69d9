// What both homes of the store share: choosing one, the names of the statuses, how player
// names are compared, and the random tokens that mark a run's claims.
#include <sys/random.h>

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

}  // namespace scores
