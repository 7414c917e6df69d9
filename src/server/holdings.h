// Who holds what of the score server: client addresses grouped as one client (an IPv4
// address, an IPv6 /64), the connections and request bytes each group holds, and how many
// connections the open-files limit allows.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace scores {

// ---- Client addresses ----

// The group an address counts in: an IPv4 address is its own group (also written as
// "::ffff:a.b.c.d"); an IPv6 address counts in its /64, "2001:db8:1:2::/64", since one
// client is usually given a whole /64. Anything else is its own group, unchanged.
std::string AddressGroup(const std::string& ip);
// The address as the server names it: an IPv4-mapped IPv6 address as plain IPv4.
std::string PlainAddress(const std::string& ip);

// ---- Descriptors ----

// Raises the soft open-files limit to the hard one; the limit then in force (0: unknown).
long RaiseOpenFiles();
// Connections a server may hold under `open_files`, keeping the rest for answering them
// (database, checker pipes, workers' files): an eighth of the limit, at least 64 but at
// most half, is kept; and never more than kMostConnections.
constexpr int kMostConnections = 16384;
int ConnectionsFor(long open_files);

// ---- Holdings ----

// The connections and request bytes each group holds, and which group holds the most of
// either, so that a full server knows whom to shed.
class Holdings {
public:
    // Adds (or with negative counts takes away) connections and bytes of `group`.
    void Change(const std::string& group, int connections, long long bytes);
    int Connections(const std::string& group) const;
    size_t Bytes(const std::string& group) const;
    // The group holding the most connections (bytes); none when nobody holds anything.
    std::optional<std::string> MostConnections() const;
    std::optional<std::string> MostBytes() const;
    bool empty() const { return groups_.empty(); }

private:
    struct Held {
        int connections = 0;
        size_t bytes = 0;
    };
    std::unordered_map<std::string, Held> groups_;
    std::set<std::pair<int, std::string>> by_connections_;
    std::set<std::pair<size_t, std::string>> by_bytes_;
};

}  // namespace scores
