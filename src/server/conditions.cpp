// Validators and conditional requests, read strictly: a header that does not read as HTTP
// says counts as no match (If-None-Match, If-Range) or as absent (If-Modified-Since).
#include "server/conditions.h"

#include <cstdio>

namespace scores {
namespace {

constexpr size_t kMaxDate = 64;

std::string Trimmed(const std::string& text) {
    const size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

// Whether the If-None-Match line `line` names `tag` ("*" names any): each member an entity
// tag, weak ones compared by their opaque part. A line that stops reading as a list of
// entity tags names nothing further.
bool NamesTag(const std::string& line, const std::string& tag) {
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
        if (i == n) break;
        if (line[i] == '*') return true;
        if (line.compare(i, 2, "W/") == 0) i += 2;
        if (i >= n || line[i] != '"') return false;
        const size_t close = line.find('"', i + 1);
        if (close == std::string::npos) return false;
        if (line.compare(i, close - i + 1, tag) == 0) return true;
        i = close + 1;
    }
    return false;
}

}  // namespace

std::string FileTag(uint64_t inode, int64_t size, int64_t mtime_s, int64_t mtime_ns) {
    char tag[96];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx-%llx.%09lld\"", static_cast<unsigned long long>(inode),
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(mtime_s),
                  static_cast<long long>(mtime_ns));
    return tag;
}

std::string HttpDate(time_t t) {
    char text[64];
    tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

std::optional<time_t> ParseHttpDate(const std::string& text) {
    if (text.empty() || text.size() > kMaxDate) return std::nullopt;
    // The preferred form, then the two obsolete ones recipients must still read.
    for (const char* form : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %d %H:%M:%S %Y"}) {
        tm when{};
        const char* end = ::strptime(text.c_str(), form, &when);
        if (end && *end == '\0') return ::timegm(&when);
    }
    return std::nullopt;
}

ConditionAnswer Evaluate(const Conditions& c, const std::string& tag, time_t modified, time_t now) {
    if (!c.if_none_match.empty()) {
        for (const std::string& line : c.if_none_match) {
            if (NamesTag(line, tag)) return ConditionAnswer::NotModified;
        }
    } else if (!c.if_modified_since.empty()) {
        const auto since = ParseHttpDate(Trimmed(c.if_modified_since));
        if (since && *since <= now && modified <= *since) return ConditionAnswer::NotModified;
    }
    const std::string range_if = Trimmed(c.if_range);
    if (range_if.empty()) return ConditionAnswer::Ranged;
    // An entity tag must be this one exactly (a weak one never is); a date this file's own.
    if (range_if[0] == '"' || range_if.rfind("W/", 0) == 0) {
        return range_if == tag ? ConditionAnswer::Ranged : ConditionAnswer::Whole;
    }
    const auto date = ParseHttpDate(range_if);
    return date && *date == modified ? ConditionAnswer::Ranged : ConditionAnswer::Whole;
}

}  // namespace scores
