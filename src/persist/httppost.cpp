// The form poster of the score exchange: one HTTP/1.0 POST over a plain TCP connection,
// handed back positioned at the response body.
#include <cctype>
#include <cstring>

#include "persist/persist.h"

namespace {

// Bytes that would end or change a field (or a line) go out as %XX; the rest as they are.
bool NeedsEscape(unsigned char c) { return c == '&' || c == '=' || c == '%' || c == '+' || c < 32 || c == 127; }

std::string FormEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (NeedsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// The value of the header `line` when its name is `name` (in any case), without the
// blanks around it; false for any other line.
bool HeaderValue(const std::string& line, const char* name, std::string& value) {
    const size_t n = std::strlen(name);
    if (line.size() <= n || line[n] != ':') return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    }
    size_t from = n + 1, to = line.size();
    while (from < to && (line[from] == ' ' || line[from] == '\t')) ++from;
    while (to > from && (line[to - 1] == ' ' || line[to - 1] == '\t')) --to;
    value = line.substr(from, to - from);
    return true;
}

// A body length as the server announced it: decimal digits only, at most `most`; -1 for
// anything else (empty, signed, fractional, lists, too large).
long long BodyLength(const std::string& text, size_t most) {
    if (text.empty() || text.size() > 18) return -1;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return static_cast<unsigned long long>(n) <= most ? n : -1;
}

}  // namespace

int StatusCode(const std::string& line) {
    // "HTTP/1.x NNN ...": three digits after the first blank.
    if (line.rfind("HTTP/", 0) != 0) return 0;
    const size_t sp = line.find(' ');
    if (sp == std::string::npos || line.size() < sp + 4) return 0;
    int code = 0;
    for (size_t i = sp + 1; i < sp + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    if (line.size() > sp + 4 && line[sp + 4] != ' ') return 0;
    return code;
}

void THTTPPost::AddParam(const std::string& name, const std::string& value) { list.push_back({name, value}); }

std::string THTTPPost::Body() const {
    std::string body;
    for (const TParam& p : list) body += FormEncode(p.name) + "=" + FormEncode(p.value) + "&";
    return body;
}

std::string THTTPPost::Request(const std::string& host, const std::string& path) const {
    const std::string body = Body();
    std::string r;
    for (const std::string& line : {"POST " + path + " HTTP/1.0", std::string("Accept: */*"), "Host: " + host,
                                    std::string("Content-type: application/x-www-form-urlencoded"),
                                    std::string("User-agent: vopapost/1.0"),
                                    "Content-length: " + std::to_string(body.size()), std::string("Pragma: no-cache"),
                                    std::string("Connection: keep-alive"), std::string(), body, std::string()}) {
        r += line;
        r += "\r\n";
    }
    return r;
}

std::unique_ptr<plat::TcpStream> THTTPPost::Send(const std::string& host, const std::string& path, int port) {
    return Send(host, path, port, OnlineLimits);
}

std::unique_ptr<plat::TcpStream> THTTPPost::Send(const std::string& host, const std::string& path, int port,
                                                 const NetLimits& lim) {
    error.clear();
    status = 0;
    const uint32_t ip = plat::ResolveHost(host, lim.resolve_ms);
    std::unique_ptr<plat::TcpStream> s = ip ? plat::TcpStream::Connect(ip, port, lim.connect_ms) : nullptr;
    if (!s) {
        error = "Error: Can't connect to " + host;
        return nullptr;
    }
    s->SetTimeout(lim.read_ms);
    s->SetDeadline(lim.exchange_ms);
    s->SetMaxLine(lim.max_line);
    // One write, so the whole request reaches the server in one go. A failed write leaves
    // a stream that reads as ended.
    const std::string request = Request(host, path);
    s->WriteBytes(request.data(), request.size());
    // The status line and the headers are skipped, whatever the status, except for the
    // body's length: a server that keeps the connection open after its answer (as one that
    // takes the keep-alive at its word does) then costs no wait, since the stream ends with
    // the body. Without a usable length the body runs until the server closes or falls
    // silent, as the stream's bounds allow.
    long long length = -1;
    bool length_unusable = false, chunked = false, head_ended = false;
    for (int n = 0; n < lim.max_head_lines; ++n) {
        const std::string line = s->ReadLine();
        if (n == 0) status = StatusCode(line);
        if (line.empty()) {
            head_ended = true;
            break;
        }
        std::string value;
        if (HeaderValue(line, "content-length", value)) {
            // A malformed length, or two that disagree, leaves the body's end to the server.
            const long long announced = BodyLength(value, lim.max_body);
            if (announced < 0 || (length >= 0 && announced != length)) length_unusable = true;
            length = announced;
        } else if (HeaderValue(line, "transfer-encoding", value)) {
            chunked = true;   // the length would not count what comes; read as before
        }
    }
    if (head_ended && length >= 0 && !length_unusable && !chunked) s->SetReadLimit(static_cast<size_t>(length));
    return s;
}
