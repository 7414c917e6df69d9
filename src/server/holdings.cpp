// Address groups, the descriptor budget, and the per-group tally of what clients hold.
#include "server/holdings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>

namespace scores {
namespace {

// `ip` as an IPv6 address that is not IPv4-mapped; false for anything else.
bool PlainIpv6(const std::string& ip, in6_addr& a) {
    // The order matters: inet_pton must have filled `a` before the mapped test reads it, and a
    // dotted IPv4 address is turned away by the missing colon.
    return ip.find(':') != std::string::npos && ::inet_pton(AF_INET6, ip.c_str(), &a) == 1 && !IN6_IS_ADDR_V4MAPPED(&a);
}

std::string Text(const in6_addr& a) {
    char text[INET6_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET6, &a, text, sizeof text);
    return text;
}

}  // namespace

// ---- Client addresses ----

std::string PlainAddress(const std::string& ip) {
    in6_addr a{};
    if (ip.find(':') == std::string::npos || ::inet_pton(AF_INET6, ip.c_str(), &a) != 1) return ip;
    // Printing the parsed address again gives one spelling for all: "2001:DB8:0:0::1" and
    // "2001:db8::1" both come out as the latter, so they compare equal as strings.
    if (!IN6_IS_ADDR_V4MAPPED(&a)) return Text(a);
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text);
    return text;
}

std::string AddressGroup(const std::string& ip) {
    in6_addr a{};
    if (!PlainIpv6(ip, a)) return PlainAddress(ip);
    // Clears the lower 64 bits, so every host of one /64 yields the same key.
    std::memset(a.s6_addr + 8, 0, 8);
    return Text(a) + "/64";
}

// ---- Descriptors ----

long RaiseOpenFiles() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
    if (r.rlim_cur != r.rlim_max) {
        // The raise is tried on a copy, so that when setrlimit refuses, r still tells the limit
        // really in force.
        rlimit raised = r;
        raised.rlim_cur = r.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
    }
    // An unlimited or huge limit is as good as the most connections we hold.
    return r.rlim_cur == RLIM_INFINITY || r.rlim_cur > rlim_t(1) << 30 ? 1L << 30 : long(r.rlim_cur);
}

int ConnectionsFor(long open_files) {
    if (open_files <= 0) open_files = 1024;
    // With 1024 files 128 are kept and 896 connections allowed; with 100, the 64 is cut to half,
    // leaving 50. A limit of 1 keeps none and still allows one connection.
    const long reserve = std::min(std::max(64L, open_files / 8), open_files / 2);
    return int(std::clamp(open_files - reserve, 1L, long(kMostConnections)));
}

// ---- Holdings ----

void Holdings::Change(const std::string& group, int connections, long long bytes) {
    // The two sets are ordered by figure and group, so the old entries must be erased with the old
    // figures before these change; otherwise stale entries would stay and name the wrong group as
    // the largest.
    Held held;
    if (auto it = groups_.find(group); it != groups_.end()) {
        held = it->second;
        by_connections_.erase({held.connections, group});
        by_bytes_.erase({held.bytes, group});
        groups_.erase(it);
    }
    held.connections = std::max(0, held.connections + connections);
    held.bytes = size_t(std::max(0LL, (long long)held.bytes + bytes));
    // A group that holds nothing is not put back, so the tables grow with present clients and not
    // with every address ever seen.
    if (held.connections == 0 && held.bytes == 0) return;
    groups_.emplace(group, held);
    by_connections_.insert({held.connections, group});
    by_bytes_.insert({held.bytes, group});
}

int Holdings::Connections(const std::string& group) const {
    auto it = groups_.find(group);
    return it == groups_.end() ? 0 : it->second.connections;
}

size_t Holdings::Bytes(const std::string& group) const {
    auto it = groups_.find(group);
    return it == groups_.end() ? 0 : it->second.bytes;
}

std::optional<std::string> Holdings::MostConnections() const {
    if (by_connections_.empty()) return std::nullopt;
    // The set sorts ascending, so its last entry holds the most; among equals the group whose name
    // sorts last is taken.
    return by_connections_.rbegin()->second;
}

std::optional<std::string> Holdings::MostBytes() const {
    if (by_bytes_.empty()) return std::nullopt;
    return by_bytes_.rbegin()->second;
}

}  // namespace scores
