// Log lines in the combined format, escaped, written whole to standard error.
#include "server/request_log.h"

#include <unistd.h>

#include <cstdio>

namespace scores {

std::string EscapeLogField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string CombinedLine(const std::string& host, std::time_t when, const std::string& request_line, int status,
                         size_t bytes, const std::string& referer, const std::string& user_agent) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    char date[40];
    std::strftime(date, sizeof date, "%d/%b/%Y:%H:%M:%S +0000", &tm);
    auto quoted = [](const std::string& v) { return "\"" + (v.empty() ? std::string("-") : EscapeLogField(v)) + "\""; };
    // The host is the peer's address (or the one a trusted proxy names); escaped all the same.
    const std::string who = host.empty() ? std::string("-") : EscapeLogField(host);
    return who + " - - [" + date + "] " + quoted(request_line) + " " + std::to_string(status) + " " +
           (bytes ? std::to_string(bytes) : std::string("-")) + " " + quoted(referer) + " " + quoted(user_agent);
}

void WriteLogLine(const std::string& line) {
    // One write per line, so lines of threads answering at once do not mix.
    const std::string whole = line + "\n";
    size_t done = 0;
    while (done < whole.size()) {
        const ssize_t n = ::write(2, whole.data() + done, whole.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

}  // namespace scores
