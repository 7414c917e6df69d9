// The score server's log on standard error: one line per request in the "combined" format
// web servers use (so that journald and log shippers read it), one per check. Whatever a
// client sent is escaped, so no request can forge a line or a field of one.
#pragma once

#include <ctime>
#include <string>

namespace scores {

// ---- Lines ----

// `text` for a quoted field: control bytes, bytes from 0x7f up, '"' and '\' as \xHH.
std::string EscapeLogField(const std::string& text);
// host - - [10/Oct/2025:13:55:36 +0000] "request line" status bytes "referer" "user-agent"
// (empty fields as "-").
std::string CombinedLine(const std::string& host, std::time_t when, const std::string& request_line, int status,
                         size_t bytes, const std::string& referer, const std::string& user_agent);

// ---- Writing ----

// One line (a newline is added) to standard error, whole.
void WriteLogLine(const std::string& line);

}  // namespace scores
