// Finding and loading the video encoder module: only from the game's own folders, named by the
// program's real place on disk, never from a path the environment or the current folder gives.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "video/video.h"

#ifndef ZV_BUILD_DIR
#define ZV_BUILD_DIR ""
#endif

namespace fs = std::filesystem;

std::vector<std::string> VideoModulePlaces(const std::string& exe, const std::string& build_dir) {
    std::vector<std::string> places;
    if (exe.empty() || exe[0] != '/') return places;
    const fs::path dir = fs::path(exe).parent_path();
    std::error_code ec;
    // The build folder's program takes the module built beside it, and no other.
    if (!build_dir.empty() && build_dir[0] == '/' && fs::equivalent(dir, build_dir, ec)) {
        places.push_back((dir / kVideoModuleName).string());
        return places;
    }
    // Installed: <prefix>/bin or <prefix>/games holds the program, <prefix>/lib/games/zerov-vexon the module.
    places.push_back((dir.parent_path() / "lib" / "games" / "zerov-vexon" / kVideoModuleName).lexically_normal().string());
    return places;
}

const ZvVideoEncoder* LoadVideoModule(const std::string& path, std::string& error) {
    if (path.empty() || path[0] != '/') {
        error = "the video encoder module's place is not an absolute path";
        return nullptr;
    }
    // RTLD_NODELETE: the encoder's libraries stay mapped for the rest of the run; RTLD_LOCAL: its
    // symbols stay its own.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = dlerror();
        error = "the video encoder module cannot be loaded: " + std::string(why ? why : path.c_str());
        return nullptr;
    }
    auto entry = reinterpret_cast<ZvVideoEncoderEntry>(dlsym(handle, kVideoModuleEntry));
    const ZvVideoEncoder* enc = entry ? entry() : nullptr;
    if (!enc || enc->abi != kVideoModuleAbi || enc->size != sizeof(ZvVideoEncoder) || !enc->open || !enc->add ||
        !enc->finish || !enc->close) {
        error = path + " is not a video encoder module of this build of the game";
        return nullptr;   // left mapped: a library once loaded may have started threads
    }
    return enc;
}

const ZvVideoEncoder* LoadGameVideoModule(std::string& error) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "the program's own place is unknown, so is its video encoder module: " + ec.message();
        return nullptr;
    }
    const std::vector<std::string> places = VideoModulePlaces(exe.string(), ZV_BUILD_DIR);
    std::string looked;
    for (const std::string& place : places) {
        if (fs::exists(place, ec)) return LoadVideoModule(place, error);
        looked += (looked.empty() ? "" : ", ") + place;
    }
    error = "no video encoder module (looked for " + (looked.empty() ? std::string(kVideoModuleName) : looked) + ")";
    return nullptr;
}
