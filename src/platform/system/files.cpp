// Binary files: little-endian integers and CR LF text lines, byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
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

namespace {
// A name suffix that no other save of this process, nor of another copy of the game, is
// likely to pick at the same moment; O_EXCL settles the rare clash.
std::string UniqueSuffix(int attempt) {
    static std::atomic<uint64_t> counter{0};
    const auto now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    uint64_t h = (uint64_t(getpid()) << 32) ^ now ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ uint64_t(attempt);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out = ".new-";
    for (int i = 0; i < 8; ++i, h /= 62) out += kChars[h % 62];
    return out;
}
}  // namespace

std::unique_ptr<File> File::OpenReplacement(const std::string& path, std::string& temp) {
    const std::string p = FixPath(path);
    struct stat st;
    const bool exists = stat(p.c_str(), &st) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = p + UniqueSuffix(attempt);
        // A file being replaced keeps its own bits: the new one starts private and is opened
        // up to them. A first file gets the usual 0666 less the umask.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        if (exists) (void)fchmod(fd, st.st_mode & 07777);   // a file system without modes keeps its own
        std::FILE* fp = fdopen(fd, "wb");
        if (!fp) {
            close(fd);
            unlink(name.c_str());
            return nullptr;
        }
        temp = name;
        return std::unique_ptr<File>(new File(new Handle{fp, true}));
    }
    return nullptr;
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

std::string FinalTarget(const std::string& path) {
    std::string p = FixPath(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[PATH_MAX];
        const ssize_t n = readlink(p.c_str(), buf, sizeof buf);
        if (n <= 0 || size_t(n) >= sizeof buf) return "";
        const std::string link(buf, size_t(n));
        const size_t slash = p.rfind('/');
        if (link[0] == '/' || slash == std::string::npos) p = link;
        else p = p.substr(0, slash + 1) + link;
    }
    return "";   // a loop of links
}

bool MakeFolder(const std::string& path) {
    const std::string p = FixPath(path);
    if (mkdir(p.c_str(), 0755) == 0) return true;
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace plat
