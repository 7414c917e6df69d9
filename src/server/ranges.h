// Sending a file to a browser in pieces: the Range header read strictly, and a file served
// from disk in bounded chunks with its caching headers.
#pragma once

#include <cstdint>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace scores {

// ---- Byte ranges ----

// What one Range header asks of a file of `size` bytes. Whole: no header, one that is not
// a single well-formed "bytes=" range (several ranges too): the whole file. Part: bytes
// `first` to `last` (inclusive). Unsatisfiable: a well-formed range that lies past the end.
struct ByteRange {
    enum Kind { Whole, Part, Unsatisfiable } kind = Whole;
    int64_t first = 0, last = 0;
};
ByteRange ParseRange(const std::string& header, int64_t size);

// ---- Serving a file ----

// Answers `req` with the file at `path` as `type`: 200 with all of it, 206 with the part a
// Range asks for (Content-Range), 416 with "bytes */SIZE" for one past the end, 304 when
// the client's copy is this file (If-None-Match, If-Modified-Since), and all of it again
// for a Range whose If-Range no longer holds; a strong ETag, Last-Modified, Accept-Ranges,
// a year's caching in browsers and an hour's in shared caches (a file is never changed once
// made, but a hidden game's must leave them). The file is read as it is sent, 64 KiB at a
// time. False when it cannot be opened.
bool ServeFile(const httplib::Request& req, httplib::Response& res, const std::string& path, const char* type);

}  // namespace scores
