// The 2D layer and the glow renderer's OpenGL calls drawn by our own code into a frame held in
// memory (see raster.h): what the CPU backend draws with in a window, and what the headless
// backend draws with when a test asks it for real pixels. Same state, same picture as the
// OpenGL backend: the logical screen scaled into the largest centred part of the frame with
// its shape, images and the bitmap font as textured quads, the grid's layers as one picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/backend.h"
#include "platform/cpu/band_picture.h"
#include "platform/cpu/raster.h"
#include "platform/gl.h"

namespace plat {
namespace detail {

class CpuDrawer {
public:
    // The frame drawn into (`pitch` pixels a row) and the game's logical screen size; the view
    // is fitted into it. nullptr: no frame, nothing is drawn.
    void Target(uint32_t* pixels, int w, int h, int pitch, int logical_w, int logical_h);
    bool HasTarget() const { return raster_.Pixels() != nullptr; }
    Raster& Frame() { return raster_; }
    // A new window: every texture is named anew, nothing gathered is kept.
    void NewWindow();

    // ---- 2D layer -----------------------------------------------------------------------------
    void Cls();
    void SetAlphaBlend() { blend_ = true; }
    void DrawImage(Image* img, float x, float y, int frame);
    void DrawText(const std::string& text, float x, float y);
    void FreeTexture(Image* img);

    // ---- The glow renderer's calls ---------------------------------------------------------------
    // The image's texture name, made on first use in each window.
    unsigned TextureOf(const Image* img, int frame);
    // A texture name handed out by someone else (the headless backend) stands for `img`.
    void Name(unsigned name, const Image* img);
    void Enable(unsigned cap);
    void BindTexture(unsigned texture) { bound_ = texture; }
    void ShadeModel(unsigned mode) { smooth_ = mode != 0x1D00; }   // GL_FLAT
    void Begin(unsigned mode);
    void End();
    bool PrimitiveOpen() const { return open_; }
    void Color(const uint8_t rgba[4]);
    void TexCoord(float u, float v) { u_ = u, v_ = v; }
    void Vertex(float x, float y);
    void Vertices(const float* nine, int count);
    bool BandLayers(Image* dot, const gl::BandLayer* layers, int count);
    void SetBandLayers(bool on) { band_layers_ = on; }
    bool BandLayersOn() const { return band_layers_; }
    // Off: moving layers are made into a picture and copied into the frame like still ones
    // (for comparing the two). The picture the layers are drawn from, for the same.
    void BandsStraightIntoFrame(bool on) { bands_straight_ = on; }
    const BandPicture& Bands() const { return bands_; }

    // Cached layers: the strips sent between the two are kept as a picture while they come out
    // the same from frame to frame, and the picture is laid down in their place.
    void BeginLayer();
    void EndLayer();

    // Draws what was gathered into the frame.
    void Finish() {
        LetLayerGo();
        raster_.Draw();
    }
    bool Lit() {
        LetLayerGo();
        return raster_.Lit();
    }

private:
    std::shared_ptr<const CpuTexture> TextureFor(const Image* img);
    std::shared_ptr<const CpuTexture> FontTexture();
    CpuVertex At(float x, float y, float u, float v, const float rgba[4]) const;
    void Quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1, const float rgba[4],
              std::shared_ptr<const CpuTexture> texture);
    void Tri(size_t a, size_t b, size_t c);
    // Strips gathered for a layer go out as usual (something else is drawn among them).
    void LetLayerGo();

    // One layer: what it drew last time, and its picture once it has held still.
    struct Layer {
        std::vector<CpuVertex> vertices;
        std::shared_ptr<const CpuTexture> texture;
        bool smooth = true;
        int steady = 0;                 // frames in a row it came out the same
        bool pictured = false;
        int box[4] = {0, 0, 0, 0};      // the picture's place: x, y, width, height
        std::vector<uint32_t> picture;
        PictureRuns runs;               // where the picture has anything
    };
    static constexpr size_t kMaxLayers = 8;
    std::vector<Layer> layers_;
    size_t layer_slot_ = 0;             // the next layer's, in this frame
    bool capturing_ = false;
    std::vector<CpuVertex> captured_;
    std::shared_ptr<const CpuTexture> captured_texture_;
    bool captured_smooth_ = true;
    bool captured_any_ = false;
    Raster layer_raster_;               // draws layers' pictures

    Raster raster_;
    int logical_w_ = 1024, logical_h_ = 768;
    float scale_x_ = 1, scale_y_ = 1;
    // The logical screen to the frame as OpenGL takes a corner there: through the projection
    // to -1..1 (x * m00 - 1, y * m11 + 1) and the viewport (one multiply-add each way).
    float m00_ = 1, m11_ = -1, port_sx_ = 1, port_tx_ = 0, port_sy_ = -1, port_ty_ = 0;
    bool unscaled_ = true;
    int view_clip_[4] = {0, 0, 0, 0};
    bool blend_ = false;
    bool textured_ = false;
    bool smooth_ = true;
    bool band_layers_ = true;
    bool bands_straight_ = true;
    unsigned bound_ = 0;
    std::unordered_map<unsigned, std::shared_ptr<const CpuTexture>> textures_;
    std::shared_ptr<const CpuTexture> font_;
    unsigned next_name_ = 1;

    bool open_ = false;
    unsigned mode_ = 0;
    float rgba_[4] = {1, 1, 1, 1};
    float u_ = 0, v_ = 0;
    std::vector<CpuVertex> prim_, tris_;
    BandPicture bands_;
};

}  // namespace detail
}  // namespace plat
