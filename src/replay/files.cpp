// Replay files on disk: read whole (never more than the largest replay) and decoded, or
// encoded and written beside their final name, then renamed into place.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "replay/replay.h"

std::string ReadReplayFile(const std::string& path, Replay& out) {
    out = Replay{};
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return std::string("cannot open: ") + std::strerror(errno);
    // Read at most one byte past the limit: whatever the file is, memory stays bounded.
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    bool failed = false;
    while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > kMostReplayBytes) break;
    }
    if (std::ferror(fp)) failed = true;
    std::fclose(fp);
    if (failed) return "cannot be read";
    if (bytes.size() > kMostReplayBytes) return "file is larger than 8 MB";
    return DecodeReplay(bytes.data(), bytes.size(), out);
}

bool WriteReplayFile(const std::string& path, const Replay& r, std::string& error) {
    const std::vector<uint8_t> bytes = EncodeReplay(r);
    const std::string tmp = path + ".part";
    auto f = plat::File::OpenWrite(tmp);
    if (!f) {
        error = "cannot create " + tmp;
        return false;
    }
    f->WriteBytes(bytes.data(), bytes.size());
    if (!f->Finish()) {
        plat::RemoveFile(tmp);
        error = "cannot write " + tmp;
        return false;
    }
    if (!plat::RenameFile(tmp, path)) {
        plat::RemoveFile(tmp);
        error = "cannot rename " + tmp + " to " + path;
        return false;
    }
    return true;
}
