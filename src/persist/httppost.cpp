// The form poster of the score exchange: one HTTP/1.0 POST over a plain TCP connection,
// handed back positioned at the response body.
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

}  // namespace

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
    error.clear();
    const NetLimits& lim = OnlineLimits;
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
    // Status line and headers are skipped unread, whatever they say.
    for (int n = 0; n < lim.max_head_lines; ++n) {
        if (s->ReadLine().empty()) break;
    }
    return s;
}
