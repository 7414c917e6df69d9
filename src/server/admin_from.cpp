// Address lists for the operators' pages: parsing and matching, IPv4 as IPv4-mapped IPv6.
#include "server/admin_from.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>

namespace scores {
namespace {

// The address as 16 bytes (IPv4 mapped), and the bits it has of its own (32 or 128).
std::optional<std::pair<std::array<uint8_t, 16>, int>> ReadAddress(const std::string& text) {
    std::array<uint8_t, 16> b{};
    in_addr v4{};
    if (text.size() < 64 && ::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        b[10] = b[11] = 0xff;
        std::memcpy(&b[12], &v4, 4);
        return std::make_pair(b, 32);
    }
    in6_addr v6{};
    if (text.size() < 64 && ::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        std::memcpy(b.data(), &v6, 16);
        // A mapped address written out in IPv6 form also comes this way: same bytes as the IPv4
        // form, but a prefix after it counts over all 128 bits.
        return std::make_pair(b, 128);
    }
    return std::nullopt;
}

}  // namespace

// Collects into a local list and assigns `out` only at the end, so a failure leaves the caller's
// list as it was. Empty entries, as in "::1,,", are skipped, but a list of nothing else is
// refused.
bool ParseNetworks(const std::string& list, std::vector<Network>& out, std::string& why) {
    std::vector<Network> networks;
    size_t from = 0;
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        std::string entry = list.substr(from, comma - from);
        from = comma + 1;
        entry.erase(0, entry.find_first_not_of(' '));
        entry.erase(entry.find_last_not_of(' ') + 1);
        if (entry.empty()) continue;
        const size_t slash = entry.find('/');
        const auto address = ReadAddress(entry.substr(0, slash));
        if (!address) {
            why = "not an address: \"" + entry + "\"";
            return false;
        }
        Network n;
        n.bytes = address->first;
        const int own = address->second;
        int bits = own;
        if (slash != std::string::npos) {
            const std::string len = entry.substr(slash + 1);
            // At most three digits keep stoi within range; /33 on an IPv4 address is refused
            // because it has 32 bits of its own.
            if (len.empty() || len.size() > 3 || len.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(len) > own) {
                why = "not a network: \"" + entry + "\"";
                return false;
            }
            bits = std::stoi(len);
        }
        n.bits = bits + (128 - own);   // an IPv4 network's bits follow the 96 of the mapping
        networks.push_back(n);
    }
    if (networks.empty()) {
        why = "no address given";
        return false;
    }
    out = networks;
    return true;
}

std::vector<Network> LoopbackNetworks() {
    std::vector<Network> out;
    std::string why;
    ParseNetworks("127.0.0.0/8,::1", out, why);
    return out;
}

bool InNetworks(const std::string& address, const std::vector<Network>& networks) {
    const auto a = ReadAddress(address);
    if (!a) return false;
    for (const Network& n : networks) {
        bool match = true;
        for (int i = 0; i < 16 && match; ++i) {
            const int bits = std::min(8, std::max(0, n.bits - 8 * i));
            const uint8_t mask = bits == 0 ? 0 : uint8_t(0xff << (8 - bits));
            match = (a->first[size_t(i)] & mask) == (n.bytes[size_t(i)] & mask);
        }
        if (match) return true;
    }
    return false;
}

}  // namespace scores
