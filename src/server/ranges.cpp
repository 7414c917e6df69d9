// The Range header and files sent from disk: one open descriptor per answer, read with
// pread in chunks as the connection takes them, closed when the answer is done.
#include "server/ranges.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace scores {
namespace {

constexpr size_t kChunk = 64 * 1024;

// A whole number of at most 18 digits; false for anything else (empty, signs, spaces).
bool Digits(const std::string& text, int64_t& out) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoll(text);
    return true;
}

std::string HttpDate(time_t t) {
    char text[64];
    tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

}  // namespace

ByteRange ParseRange(const std::string& header, int64_t size) {
    ByteRange whole;
    const std::string unit = "bytes=";
    if (header.rfind(unit, 0) != 0) return whole;
    const std::string spec = header.substr(unit.size());
    const size_t dash = spec.find('-');
    // One range only: several are answered with the whole file.
    if (dash == std::string::npos || spec.find(',') != std::string::npos) return whole;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    int64_t first = 0, last = 0;
    ByteRange r;
    r.kind = ByteRange::Part;
    if (a.empty()) {
        // The last `b` bytes.
        if (!Digits(b, last)) return whole;
        if (last == 0 || size == 0) return {ByteRange::Unsatisfiable, 0, 0};
        r.first = std::max<int64_t>(0, size - last), r.last = size - 1;
        return r;
    }
    if (!Digits(a, first)) return whole;
    if (b.empty()) {
        last = size - 1;
    } else if (!Digits(b, last) || last < first) {
        return whole;
    }
    if (first >= size) return {ByteRange::Unsatisfiable, 0, 0};
    r.first = first, r.last = std::min(last, size - 1);
    return r;
}

bool ServeFile(const httplib::Request& req, httplib::Response& res, const std::string& path, const char* type) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    const int64_t size = st.st_size;
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(st.st_mtime));
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("ETag", tag);
    res.set_header("Last-Modified", HttpDate(st.st_mtime));
    res.set_header("Cache-Control", "public, max-age=31536000");
    res.set_header("X-Content-Type-Options", "nosniff");
    // The header read here; the HTTP library's own reading of it is not used.
    const ByteRange range = ParseRange(req.get_header_value("Range"), size);
    const_cast<httplib::Request&>(req).ranges.clear();
    if (range.kind == ByteRange::Unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content("", "text/plain");
        return true;
    }
    int64_t first = 0, length = size;
    if (range.kind == ByteRange::Part) {
        first = range.first, length = range.last - range.first + 1;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                            std::to_string(size));
    } else {
        res.status = 200;
    }
    res.set_content_provider(
        size_t(length), type,
        [file, first](size_t offset, size_t length, httplib::DataSink& sink) {
            char buf[kChunk];
            const ssize_t n = ::pread(*file, buf, std::min(length, kChunk), off_t(first) + off_t(offset));
            // A file cut short under us ends the answer early rather than filling it.
            if (n <= 0) return false;
            return sink.write(buf, size_t(n));
        },
        [file](bool) {});
    return true;
}

}  // namespace scores
