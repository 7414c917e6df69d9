// The Range header and files sent from disk, unless the client's copy is current: one open
// descriptor per answer, read with pread in chunks as the connection takes them.
#include "server/ranges.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "server/conditions.h"

namespace scores {
namespace {

constexpr size_t kChunk = 64 * 1024;

// A whole number of at most 18 digits; false for anything else (empty, signs, spaces).
bool Digits(const std::string& text, int64_t& out) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoll(text);
    return true;
}

// Every line of header `name`, in order.
std::vector<std::string> Lines(const httplib::Request& req, const char* name) {
    std::vector<std::string> lines;
    const size_t n = req.get_header_value_count(name);
    for (size_t i = 0; i < n; ++i) lines.push_back(req.get_header_value(name, i));
    return lines;
}

}  // namespace

ByteRange ParseRange(const std::string& header, int64_t size) {
    ByteRange whole;
    const std::string unit = "bytes=";
    if (header.rfind(unit, 0) != 0) return whole;
    const std::string asked = header.substr(unit.size());
    const size_t dash = asked.find('-');
    // One range only: several are answered with the whole file.
    if (dash == std::string::npos || asked.find(',') != std::string::npos) return whole;
    const std::string a = asked.substr(0, dash), b = asked.substr(dash + 1);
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
    const std::string tag = FileTag(st.st_ino, size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("ETag", tag);
    res.set_header("Last-Modified", HttpDate(st.st_mtime));
    // A file is never changed once made: browsers keep it. Shared caches ask again within an
    // hour (a 304 when it stands), so that a game hidden by the moderators leaves them too.
    res.set_header("Cache-Control", "public, max-age=31536000, s-maxage=3600");
    res.set_header("X-Content-Type-Options", "nosniff");
    // The header read here; the HTTP library's own reading of it is not used.
    const_cast<httplib::Request&>(req).ranges.clear();
    const Conditions asked{Lines(req, "If-None-Match"), req.get_header_value("If-Modified-Since"),
                           req.get_header_value("If-Range")};
    const ConditionAnswer answer = Evaluate(asked, tag, st.st_mtime, std::time(nullptr));
    if (answer == ConditionAnswer::NotModified) {
        res.status = 304;
        // No content, but no length other than the file's either (the library would say 0).
        res.set_header("Content-Length", std::to_string(size));
        return true;
    }
    const ByteRange range = answer == ConditionAnswer::Whole ? ByteRange{}
                                                              : ParseRange(req.get_header_value("Range"), size);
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
