// Shared declarations of the asset generator: the list of generated files and the encoders.
// Every image and sound of the game is synthesised here; nothing is loaded from outside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gen {

using Bytes = std::vector<unsigned char>;

// One generated file: its name on disk (e.g. "ship.png") and its encoded contents.
struct Asset {
    std::string file;
    Bytes data;
};

// An 8-bit image, rows top to bottom, `channels` bytes per pixel (3 = RGB, 4 = RGBA).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> pixels;
};

// A mono sound as floats in [-1, 1], with the Vorbis VBR quality to encode it at.
struct Sound {
    int rate = 44100;
    std::vector<float> samples;
    float quality = 0.4f;
};

// images.cpp / sounds.cpp: every asset of the game, in the order the game registers them.
std::vector<Asset> MakeImages();
std::vector<Asset> MakeSounds();

// png_writer.cpp: a deterministic PNG (no time or text chunks).
Bytes EncodePng(const Image& image);

// ogg_writer.cpp: Ogg Vorbis with a fixed stream serial at the sound's fixed VBR quality.
Bytes EncodeOgg(const Sound& sound);

// embed.cpp: C++ source that registers every asset as "res\\<file>".
std::string EmbedSource(const std::vector<Asset>& assets);

}  // namespace gen
