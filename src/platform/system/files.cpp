// Binary files: little-endian integers and CR LF text lines, byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace plat {

std::string FixPath(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

namespace {

// What File's handle points at: the stream and which way it goes.
struct Handle {
    std::FILE* fp;
    bool writing;
};

std::FILE* Fp(void* handle) { return static_cast<Handle*>(handle)->fp; }
bool Writing(void* handle) { return static_cast<Handle*>(handle)->writing; }

}  // namespace

File::File(void* handle) : handle_(handle) {}

File::~File() { Close(); }

void File::Close() {
    auto* h = static_cast<Handle*>(handle_);
    if (!h) return;
    if (std::fclose(h->fp) != 0) ok_ = false;
    delete h;
    handle_ = nullptr;
}

bool File::Finish() {
    auto* h = static_cast<Handle*>(handle_);
    if (!h) return false;
    if (h->writing) {
        if (std::fflush(h->fp) != 0) ok_ = false;
        if (ok_ && fsync(fileno(h->fp)) != 0 && errno != EINVAL) ok_ = false;
    }
    Close();
    return ok_;
}

std::unique_ptr<File> File::OpenRead(const std::string& path) {
    std::FILE* fp = std::fopen(FixPath(path).c_str(), "rb");
    if (!fp) return nullptr;
    return std::unique_ptr<File>(new File(new Handle{fp, false}));
}

std::unique_ptr<File> File::OpenWrite(const std::string& path) {
    std::FILE* fp = std::fopen(FixPath(path).c_str(), "wb");
    if (!fp) return nullptr;
    return std::unique_ptr<File>(new File(new Handle{fp, true}));
}

bool File::ReadInt(int32_t& out) {
    if (!handle_ || Writing(handle_)) return false;
    unsigned char b[4];
    if (std::fread(b, 1, 4, Fp(handle_)) != 4) return false;
    out = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
    return true;
}

void File::WriteInt(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                          static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    WriteBytes(b, 4);
}

std::string File::ReadLine(size_t max) {
    std::string line;
    if (!handle_ || Writing(handle_)) return line;
    std::FILE* fp = Fp(handle_);
    for (;;) {
        int c = std::fgetc(fp);
        if (c == EOF || c == '\n' || c == 0) break;
        if (c == '\r' || line.size() >= max) continue;
        line.push_back(static_cast<char>(c));
    }
    return line;
}

void File::WriteLine(const std::string& s) {
    std::string bytes = s;   // a char is already the low 8 bits
    bytes += "\r\n";
    WriteBytes(bytes.data(), bytes.size());
}

void File::WriteBytes(const void* data, size_t n) {
    if (n == 0) return;
    if (!handle_ || !Writing(handle_)) {
        ok_ = false;
        return;
    }
    if (std::fwrite(data, 1, n, Fp(handle_)) != n) ok_ = false;
}

bool File::Eof() {
    if (!handle_ || Writing(handle_)) return true;   // nothing to read from a file being written
    std::FILE* fp = Fp(handle_);
    int c = std::fgetc(fp);
    if (c == EOF) return true;
    std::ungetc(c, fp);
    return false;
}

bool File::Ok() const { return ok_; }

bool RenameFile(const std::string& from, const std::string& to) {
    return std::rename(FixPath(from).c_str(), FixPath(to).c_str()) == 0;
}

void RemoveFile(const std::string& path) { std::remove(FixPath(path).c_str()); }

bool MakeFolder(const std::string& path) {
    const std::string p = FixPath(path);
    if (mkdir(p.c_str(), 0755) == 0) return true;
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace plat
