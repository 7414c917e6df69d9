// Memory for the big start-up tables: mapped and populated in one go, on huge pages where
// the kernel offers them, so filling a table costs no page fault per page.
#include <sys/mman.h>

#include <new>

#include "platform/platform.h"

namespace plat {
namespace {
constexpr size_t kPage = size_t(2) << 20;
size_t Rounded(size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }
}  // namespace

void* AllocTable(size_t bytes) {
    const size_t size = Rounded(bytes == 0 ? 1 : bytes);
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, size, MADV_HUGEPAGE);   // advice only
#endif
    return p;
}

void FreeTable(void* p, size_t bytes) {
    if (p) munmap(p, Rounded(bytes == 0 ? 1 : bytes));
}

}  // namespace plat
