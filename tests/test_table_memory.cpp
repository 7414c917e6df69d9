// The memory behind the big start-up tables: zeroed, writable, resident at once, and no larger
// than the table itself.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Resident anonymous memory of this process, in KiB (RssAnon of /proc/self/status).
long RssAnonKiB() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = -1;
    while (in >> key) {
        if (key == "RssAnon:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return -1;
}

}  // namespace

// Sizes just past a page, past a megabyte and past two: a table takes its own pages (rounded to
// a whole page) and they are all there before anything is written.
TEST(TableMemory, ZeroedResidentAndNoBiggerThanTheTable) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t sizes[] = {page + 1, (size_t(1) << 20) + 8, (size_t(2) << 20) + page + 4};
    for (const size_t bytes : sizes) {
        const long before = RssAnonKiB();
        ASSERT_GT(before, 0);
        auto* p = static_cast<uint8_t*>(plat::AllocTable(bytes));
        ASSERT_NE(p, nullptr);
        const long after = RssAnonKiB();
        const size_t pages = (bytes + page - 1) / page;
        // Resident already: nothing has touched it yet.
        std::vector<unsigned char> in_core(pages);
        ASSERT_EQ(mincore(p, pages * page, in_core.data()), 0);
        for (size_t i = 0; i < pages; ++i) EXPECT_TRUE(in_core[i] & 1) << bytes << " bytes, page " << i;
        // What it took is the table's pages (a little slack for the test's own bookkeeping).
        const long grown = after - before;
        const long table_kib = static_cast<long>(pages * page / 1024);
        EXPECT_GE(grown, table_kib - 8) << bytes << " bytes";
        EXPECT_LE(grown, table_kib + 64) << bytes << " bytes took " << grown << " KiB";
        // Zero throughout and writable to its last byte.
        size_t nonzero = 0;
        for (size_t i = 0; i < bytes; ++i) nonzero += p[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        std::memset(p, 0x5A, bytes);
        EXPECT_EQ(p[bytes - 1], 0x5A);
        plat::FreeTable(p, bytes);
        EXPECT_LE(RssAnonKiB(), before + 64) << "freeing gave the pages back";
    }
}
