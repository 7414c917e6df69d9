// gen_assets: synthesises every image and sound of the game, writes them as files into an
// output folder and writes the C++ source that embeds them into the executable.
//   usage: gen_assets <output folder> <generated .cpp>
// With --icons it writes the desktop icon instead, as <folder>/<N>x<N>/apps/zerov-vexon.png
// for every hicolor size:
//   usage: gen_assets --icons <folder>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets.h"
#include "icon.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return static_cast<bool>(out);
}

int WriteIcons(const std::filesystem::path& root) {
    for (int size : gen::kIconSizes) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path dir = root / name / "apps";
        std::filesystem::create_directories(dir);
        const gen::Bytes png = gen::EncodePng(gen::ShipIcon(size));
        if (png.empty() || !WriteFile(dir / "zerov-vexon.png", std::string(png.begin(), png.end()))) {
            std::fprintf(stderr, "gen_assets: cannot write %s\n", (dir / "zerov-vexon.png").c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--icons") {
        try {
            return WriteIcons(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "gen_assets: %s\n", e.what());
            return 1;
        }
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <generated .cpp>\n       %s --icons <folder>\n", argv[0], argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);

        std::vector<gen::Asset> assets = gen::MakeImages();
        std::vector<gen::Asset> sounds = gen::MakeSounds();
        for (gen::Asset& s : sounds) assets.push_back(std::move(s));

        for (const gen::Asset& a : assets) {
            const std::string bytes(a.data.begin(), a.data.end());
            if (!WriteFile(dir / a.file, bytes)) {
                std::fprintf(stderr, "gen_assets: cannot write %s\n", (dir / a.file).c_str());
                return 1;
            }
        }
        if (!WriteFile(argv[2], gen::EmbedSource(assets))) {
            std::fprintf(stderr, "gen_assets: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_assets: %s\n", e.what());
        return 1;
    }
    return 0;
}
