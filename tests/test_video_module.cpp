// The video encoder module: where the game looks for it, and what it does with a file there
// that is missing, damaged or some other library; the real module writes a video through its
// table of functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "video/video.h"

namespace fs = std::filesystem;

namespace {

// Tests the video encoder module from the outside: the paths where it is looked for, the refusal
// of files that are no such module, and a short video written through the real module's function
// table. Each test makes a temporary folder that its destructor removes. The folder is named after
// the process, so tests running in one process use the same path one after another, not at the
// same time. A video needs open, add for each picture, finish and then close, all on the handle
// that open returned.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("zv-video-module-" + std::to_string(getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void WriteFile(const fs::path& p, const std::string& bytes) {
    // The stream closes as the function returns, so the file is complete on disk before anything
    // tries to load it.
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

}  // namespace

TEST(VideoModule, IsLookedForOnlyInTheGamesOwnFolders) {
    TempDir tmp;
    const std::string build = tmp.path.string();
    struct Case {
        std::string exe, build_dir;
        std::vector<std::string> want;
    };
    // Next to the program only if it lies directly in the build folder; otherwise its own folder
    // is swapped for lib/games/zerov-vexon, so /opt/zv/bin leads to /opt/zv/lib/games/zerov-vexon.
    // A program path that is not absolute gives no place at all, and a relative build folder is
    // passed over.
    const std::vector<Case> cases = {
        {build + "/zerov-vexon", build, {build + "/zerov-vexon-video.so"}},
        {build + "/./zerov-vexon", build + "/", {build + "/zerov-vexon-video.so"}},
        {"/usr/games/zerov-vexon", build, {"/usr/lib/games/zerov-vexon/zerov-vexon-video.so"}},
        {"/opt/zv/bin/zerov-vexon", "", {"/opt/zv/lib/games/zerov-vexon/zerov-vexon-video.so"}},
        // A copy of the program elsewhere is not the build folder's: it looks where an install would be.
        {build + "/copy/zerov-vexon", build, {build + "/lib/games/zerov-vexon/zerov-vexon-video.so"}},
        {"zerov-vexon", build, {}},
        {"", build, {}},
        {"/usr/games/zerov-vexon", "relative/build", {"/usr/lib/games/zerov-vexon/zerov-vexon-video.so"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = VideoModulePlaces(c.exe, c.build_dir);
        std::vector<std::string> norm;
        // Compared in normal form, so a ./ or a doubled slash in a path makes no difference.
        for (const std::string& g : got) norm.push_back(fs::path(g).lexically_normal().string());
        EXPECT_EQ(norm, c.want) << "program " << c.exe << ", build folder " << c.build_dir;
    }
}

TEST(VideoModule, AFileThatIsNoModuleOfOursIsRefusedWithOneLine) {
    TempDir tmp;
    WriteFile(tmp.path / "empty.so", "");
    // Begins like a shared library and goes on as junk, so a look at the first bytes is not enough
    // to refuse it. The literal is split because the E would otherwise be read as one more hex
    // digit.
    WriteFile(tmp.path / "garbage.so", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(4000, '\xa5'));
    WriteFile(tmp.path / "text.so", "#!/bin/sh\necho not a library\n");
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&dlopen), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    // A library that does load, so the refusal must come from the entry it lacks. The canonical
    // path is absolute, otherwise it would be turned down for that reason first.
    const std::string other_library = fs::canonical(info.dli_fname).string();   // the C library: no entry of ours
    struct Case {
        std::string path, what;
    };
    // A bare file name is refused even if such a module exists, since the loader would search its
    // library folders for a name without a slash.
    const std::vector<Case> cases = {
        {(tmp.path / "missing.so").string(), "cannot be loaded"},
        {(tmp.path / "empty.so").string(), "cannot be loaded"},
        {(tmp.path / "garbage.so").string(), "cannot be loaded"},
        {(tmp.path / "text.so").string(), "cannot be loaded"},
        {other_library, "is not a video encoder module"},
        {"zerov-vexon-video.so", "not an absolute path"},
        {"", "not an absolute path"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(LoadVideoModule(c.path, error), nullptr) << c.path;
        EXPECT_NE(error.find(c.what), std::string::npos) << c.path << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.path << ": " << error;
    }
}

TEST(VideoModule, TheBuiltModuleWritesAVideoAndSaysWhyItCannot) {
    std::string error;
    const ZvVideoEncoder* enc = LoadVideoModule(ZV_VIDEO_MODULE, error);
    ASSERT_NE(enc, nullptr) << error;
    // The number stands for the table's layout, so it has to match before any function in the
    // table is called.
    EXPECT_EQ(enc->abi, kVideoModuleAbi);
    TempDir tmp;
    char why[256] = "x";
    EXPECT_EQ(enc->open((tmp.path / "no-such-folder" / "a.webm").c_str(), 64, 48, why, sizeof why), nullptr);
    EXPECT_NE(why[0], '\0') << "a file that cannot open is said why";

    const fs::path out = tmp.path / "a.webm";
    void* w = enc->open(out.c_str(), 64, 48, why, sizeof why);
    ASSERT_NE(w, nullptr) << why;
    std::vector<uint32_t> picture(64 * 48, 0x00FF8040);
    // Left and right for each sound frame, as much as one picture lasts; 30 pictures at 60 a
    // second make half a second.
    std::vector<int16_t> sound(2 * kTrackFramesPerPicture, 1000);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(enc->add(w, picture.data(), sound.data(), kTrackFramesPerPicture), 1);
    // finish tells whether the file was completed; close comes last, and w is not used after it.
    EXPECT_EQ(enc->finish(w, why, sizeof why), 1) << why;
    enc->close(w);
    ASSERT_TRUE(fs::exists(out));
    std::ifstream f(out, std::ios::binary);
    char magic[4] = {};
    f.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), std::string("\x1a\x45\xdf\xa3", 4)) << "a Matroska/WebM file";
    EXPECT_GT(fs::file_size(out), 200u);
}
