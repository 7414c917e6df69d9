// Memory for the big start-up tables: mapped and populated in one go, so filling a table costs
// no page fault per page, and no bigger than the table (rounded to whole pages only).
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "platform/platform.h"

namespace plat {
namespace {
size_t PageSize() {
    static const size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<size_t>(p) : size_t(4096);
    }();
    return page;
}
size_t Rounded(size_t bytes) {
    const size_t page = PageSize();
    return (bytes + page - 1) / page * page;
}
}  // namespace

void* AllocTable(size_t bytes) {
    const size_t size = Rounded(bytes == 0 ? 1 : bytes);
    // Huge pages are not asked for: they would round every table up to 2 MiB, several
    // megabytes for the outline tables, all of them resident.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

void FreeTable(void* p, size_t bytes) {
    if (p) munmap(p, Rounded(bytes == 0 ? 1 : bytes));
}

}  // namespace plat
