// Which client addresses may see the operators' pages (/healthz, /metrics): a list of
// addresses and networks, IPv4 and IPv6, loopback by default.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace scores {

// ---- Networks ----

// An address with the count of leading bits that must match; IPv4 kept as IPv4-mapped IPv6.
struct Network {
    std::array<uint8_t, 16> bytes{};
    int bits = 128;
};

// "127.0.0.1", "10.0.0.0/8", "::1", "fd00::/8", ...; comma-separated. False, with `why`,
// when any entry does not read.
bool ParseNetworks(const std::string& list, std::vector<Network>& out, std::string& why);
// 127.0.0.0/8 and ::1.
std::vector<Network> LoopbackNetworks();
// Whether `address` (as the connection or a trusted proxy gives it; IPv4-mapped IPv6
// counts as IPv4) lies in one of `networks`. An address that does not read is in none.
bool InNetworks(const std::string& address, const std::vector<Network>& networks);

}  // namespace scores
