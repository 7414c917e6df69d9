// The grid's layers worked out on the CPU as one screen-sized picture (see band_picture.cpp),
// kept while the layers hold still.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/backend.h"
#include "platform/gl.h"
#include "platform/cpu/raster.h"
#include "platform/system/work_split.h"

namespace plat {
namespace detail {

constexpr int kMaxBandLayers = 3;

class BandPicture : public RowPainter {
public:
    // The layers can be drawn as one picture: at most three, bands of one direction apart.
    static bool Suits(const Image& dot, const gl::BandLayer* layers, int count);
    // The picture shows these layers already.
    // `sx`, `sy`: view pixels per logical pixel across and down (the picture is w x h view pixels).
    bool Shows(const Image& dot, const gl::BandLayer* layers, int count, int w, int h, float sx = 1.0f,
               float sy = 1.0f) const;
    // Works the picture out for these layers and remembers them.
    void Make(const Image& dot, const gl::BandLayer* layers, int count, int w, int h, float sx = 1.0f,
              float sy = 1.0f);
    void Forget() { made_ = planned_ = false, version_ = NextVersion(); }

    // ---- Straight into a frame ----------------------------------------------------------------
    // Works out what the picture's rows need for these layers and remembers them, without the
    // picture itself: its rows are then painted straight into a black frame (PaintFirst, PaintRest).
    void Plan(const Image& dot, const gl::BandLayer* layers, int count, int w, int h, float sx = 1.0f,
              float sy = 1.0f);
    // The last Plan or Make was for these layers.
    bool Holds(const Image& dot, const gl::BandLayer* layers, int count, int w, int h, float sx = 1.0f,
               float sy = 1.0f) const;
    // The planned picture's rows as they show over black, the top byte clear (what the picture
    // laid over a cleared frame leaves): first the rows worked out, then the repeat's rows
    // copied from them (see RowPainter).
    int FirstRows() const override;
    void PaintFirst(int i0, int i1, uint32_t* frame, int pitch) const override;
    void PaintRest(int y0, int y1, uint32_t* frame, int pitch) const override;

    // What the layers leave on a pixel: premultiplied colour and the share of the background
    // that shows through, each 0..255 (blue, green, red, through), rows from the top.
    const std::vector<uint8_t>& Picture() const { return picture_; }
    // Names the picture's contents: a new number each time it is worked out or forgotten.
    uint64_t Version() const { return version_; }
    // Works out the picture (what Make does); exposed for benchmarks.
    void Compose(const Image& dot, const gl::BandLayer* layers, int count, int w, int h, float sx = 1.0f,
                 float sy = 1.0f);

private:
    struct Work;
    void Remember(const Image& dot, const gl::BandLayer* layers, int count, int w, int h, float sx, float sy);
    std::shared_ptr<Work> work_;   // what the last Compose or Plan worked out
    bool planned_ = false;
    std::vector<uint8_t> picture_;
    std::vector<gl::BandLayer> last_;   // the layers the picture shows
    const Image* last_dot_ = nullptr;
    int last_w_ = 0, last_h_ = 0;
    float last_sx_ = 1.0f, last_sy_ = 1.0f;
    bool made_ = false;
    uint64_t version_ = 0;
    static uint64_t NextVersion();
    WorkSplitter helper_;   // composes half the rows
};

}  // namespace detail
}  // namespace plat
