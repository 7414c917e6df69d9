// Conditional requests for the files the server sends: a file's validators (a strong entity
// tag and its modification date) and what If-None-Match, If-Modified-Since and If-Range ask.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace scores {

// ---- Validators ----

// A file's entity tag, quotes included: strong, from its inode, size and modification time
// to the nanosecond, so that a file put in its place (a new video renamed over an old one)
// gets another tag even within the same second.
std::string FileTag(uint64_t inode, int64_t size, int64_t mtime_s, int64_t mtime_ns);
// A time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string HttpDate(time_t t);
// An HTTP date in any of its three forms (IMF-fixdate, RFC 850, asctime); nothing for
// anything else.
std::optional<time_t> ParseHttpDate(const std::string& text);

// ---- What the request asks ----

// The header lines a GET or HEAD of a file may carry, each as sent (every line of a
// repeated header in `if_none_match`, in order).
struct Conditions {
    std::vector<std::string> if_none_match;
    std::string if_modified_since, if_range;
};

// Not modified: the client's copy is this file (304). Whole: send all of it, whatever Range
// says (an If-Range that no longer matches). Ranged: send what Range asks.
enum class ConditionAnswer { NotModified, Whole, Ranged };

// What `c` makes of a file tagged `tag`, modified at `modified`, `now` being the server's
// clock: If-None-Match (weak comparison, "*" any file) decides when present, else
// If-Modified-Since (a date that reads and is not in the future); then If-Range holds only
// for this tag compared strongly or for exactly this date.
ConditionAnswer Evaluate(const Conditions& c, const std::string& tag, time_t modified, time_t now);

}  // namespace scores
