// The CPU backend's rasteriser: a frame's drawing gathered as a list of operations in call
// order (clear, textured and coloured triangles, pictures laid over the screen) and then drawn
// into a frame of 32-bit pixels (blue, green, red, unused in memory), on this thread alone or,
// for a frame of much work, its rows split in four bands over this thread and three helpers.
// Triangles are filled as OpenGL fills them: pixel centres inside, shared edges drawn once,
// colour and texture coordinates interpolated straight across, textures sampled with the
// linear filter (or the nearest texel) and clamped at their edges, modulated by the colour and
// blended with source alpha, one minus source alpha.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/system/work_split.h"

namespace plat {
namespace detail {

// A texture as the rasteriser samples it: straight RGBA bytes, rows from the top.
struct CpuTexture {
    int width = 0, height = 0;
    bool nearest = false;            // the nearest texel instead of the linear filter
    bool alpha_only = false;         // every texel's colour is white: only the alpha needs sampling
    bool white_or_clear = false;     // every texel is white or has no alpha (what nearest sampling needs)
    // Works out white_or_clear from the texels.
    void FindWhiteOrClear();
    std::vector<uint8_t> rgba;
    // For alpha_only: the four alphas the linear filter reads from a texel on (itself, the next
    // one right, the one below, the one below right, clamped at the edges) in one word, lowest
    // byte first, for each texel from (-1, -1) to (width - 1, height - 1): width + 1 a row.
    std::vector<uint32_t> quads;
    void MakeQuads();
};

// Where a picture of that kind has something to lay down: for each row, the runs of pixels
// that are not nothing (short gaps between runs are taken in with them). Kept pictures of still
// lines are mostly nothing, so laying them down walks only these, and reads their pixels from
// a copy of the runs alone, one after another (one stream through memory, not a row apart).
struct PictureRuns {
    std::vector<uint32_t> rows;   // row r's runs are runs[rows[r] .. rows[r + 1]), h + 1 entries
    std::vector<int32_t> runs;    // first pixel and one past the last, in pairs
    std::vector<uint32_t> packed;        // the runs' pixels, row by row, run by run
    std::vector<uint32_t> packed_rows;   // where each row's begin there, h + 1 entries
    void Find(const uint32_t* picture, int w, int h);
};

// Something that paints a rectangle's rows straight into a cleared frame, in place of a picture
// copied there (see Raster::PaintedRows), in two steps: first the rows it works out, split over
// the threads (`FirstRows` of them, [i0, i1) of that list), then every other row of a band from
// those (rows [y0, y1) of the rectangle), each thread its own. `frame` is the rectangle's top
// left pixel, `pitch` pixels a row.
class RowPainter {
public:
    virtual int FirstRows() const = 0;
    virtual void PaintFirst(int i0, int i1, uint32_t* frame, int pitch) const = 0;
    virtual void PaintRest(int y0, int y1, uint32_t* frame, int pitch) const = 0;

protected:
    ~RowPainter() = default;
};

// One corner of a triangle in the frame's own pixels (y downward), colour 0..1.
struct CpuVertex {
    float x, y;
    float u, v;
    float rgba[4];
};

class Raster {
public:
    // The frame drawn into: `pitch` pixels from one row to the next. Forgets what was gathered.
    void Target(uint32_t* pixels, int w, int h, int pitch);
    int Width() const { return w_; }
    int Height() const { return h_; }
    uint32_t* Pixels() const { return px_; }
    int Pitch() const { return pitch_; }
    // Pixels outside this rectangle are never drawn (the view inside the letterbox).
    void Clip(int x0, int y0, int x1, int y1);

    // ---- Gathering ----------------------------------------------------------------------------
    void Clear();
    // Triangles, three corners each; without `smooth` each takes the colour of its last corner.
    // Without `blend`, a pixel is written (opaque) only where its alpha exceeds `mask`.
    // `texture` may be null (colour alone); it must live until the frame is drawn.
    void Triangles(const CpuVertex* v, size_t count, std::shared_ptr<const CpuTexture> texture, bool smooth,
                   bool blend, float mask);
    // A picture of premultiplied colour and the share of the background showing through (blue,
    // green, red, through bytes), the size of the clip rectangle, laid over it; it must live
    // until the frame is drawn. A `version` other than 0 names its contents: laid right after
    // the clear again with the same version, the frame is only put back where the frame before
    // drew over it (the rest still holds the clear and that picture).
    void Picture(const uint8_t* picture, uint64_t version = 0);
    // The same for a picture of w x h pixels with its top left at (x, y) (inside the frame);
    // `runs`, when given, says where it has anything (it must live as long as the picture).
    void Picture(const uint8_t* picture, int x, int y, int w, int h, const PictureRuns* runs = nullptr);
    // Whether a picture gathered and not yet drawn is this one.
    bool Uses(const uint8_t* picture) const;
    // Nothing gathered since the clear (and not drawing into a picture): what PaintedRows needs.
    bool JustCleared() const {
        return !picture_mode_ && px_ && ops_.size() == 1 && ops_[0].kind == Kind::kClear;
    }
    // Right after the clear, the clip rectangle's rows painted by `painter` (it must live until
    // the frame is drawn) rather than a picture laid there: the same pixels, one pass fewer.
    // False, with nothing gathered, anywhere else.
    bool PaintedRows(const RowPainter* painter);
    bool Uses(const RowPainter* painter) const;
    // Draws into a picture of that kind instead of a screen: every pixel starts as nothing
    // (0xFF000000, all of the background showing through) and the colour piles up premultiplied.
    void PictureMode(bool on) { picture_mode_ = on; }
    bool Empty() const { return ops_.empty(); }
    // Off: every row's span found from the edges in floats, as the stepping in whole numbers
    // must find it (for comparing the two).
    void EdgeStepping(bool on) { edge_stepping_ = on; }

    // Draws everything gathered, in order, and forgets it: on this thread alone when the work
    // gathered is small enough to be done well within a frame, else split in four bands.
    void Draw();
    // Splits every Draw in `bands` (1, 2 or 4; 0 goes back to choosing by the work): the same
    // pixels whichever way (for comparing them).
    void ForceBands(int bands) { forced_bands_ = bands == 1 || bands == 2 || bands == 4 ? bands : 0; }
    // How many bands the last Draw used.
    int LastBands() const { return last_bands_; }
    // What the gathered operations would cost to draw, roughly in pixels blended.
    uint64_t Work() const;
    // Whether any pixel of the frame is not black (drawing what was gathered first).
    bool Lit();

private:
    enum class Kind : uint8_t { kClear, kTriangles, kPicture, kRows };
    struct Op {
        Kind kind;
        bool smooth, blend;
        float mask;
        const CpuTexture* texture;
        const uint8_t* picture;
        uint32_t first, count;
        int rect[4];   // a picture's place: x, y, width, height
        const uint32_t* run_rows = nullptr;   // a picture's PictureRuns, when it has them
        const int32_t* runs = nullptr;
        const uint32_t* packed = nullptr;     // and their pixels packed
        const uint32_t* packed_rows = nullptr;
        uint64_t version = 0;                 // a picture's version (see Picture)
        const RowPainter* painter = nullptr;  // kRows: what paints the rows
        uint64_t area = 0;                    // the pixels a picture lays, or a painter paints
    };
    static int BandsFor(uint64_t work);
    // Pixels [x0, x1) of row y are drawn over this frame. Only a frame that starts with the
    // picture (base_) needs to know: only the frame after such a one puts back what it drew.
    void Mark(int y, int x0, int x1) {
        if (!base_) return;
        int32_t* d = &drawn_[0][size_t(y) * 2];
        d[0] = std::min(d[0], int32_t(x0)), d[1] = std::max(d[1], int32_t(x1));
    }
    // The clear and a picture right after it over the same rows (see DrawRows).
    void ClearUnderPicture(const Op& picture, int y0, int y1);
    // The clear and the painted rows right after it (see PaintedRows).
    void ClearUnderRows(const Op& rows, int y0, int y1);
    void DrawRows(int y0, int y1);
    // `planes`: the three corners the nearest texel's planes come from (null: a, b, c).
    void DrawTriangle(const CpuVertex& a, const CpuVertex& b, const CpuVertex& c, const Op& op, int y0, int y1,
                      const CpuVertex* planes = nullptr);

    uint32_t* px_ = nullptr;
    int w_ = 0, h_ = 0, pitch_ = 0;
    int clip_[4] = {0, 0, 0, 0};
    bool picture_mode_ = false;
    bool edge_stepping_ = true;
    std::vector<Op> ops_;
    std::vector<CpuVertex> vertices_;
    std::vector<std::shared_ptr<const CpuTexture>> held_;   // textures of the gathered ops
    // What the frame holds under its drawing: the clear and the picture right after it (its
    // place and version), while `base_` is true; and the pixels of each row drawn over since
    // (drawn_[0], first and one past the last) and over the frame before (drawn_[1]).
    bool base_ = false;
    bool put_back_ = false;   // this frame puts back only what the one before drew over
    const uint8_t* base_picture_ = nullptr;
    uint64_t base_version_ = 0;
    int base_rect_[4] = {0, 0, 0, 0};
    int kept_frames_ = 0;     // frames in a row put back so
    std::vector<int32_t> drawn_[2];
    // Rows [0, n) split over `bands` threads: this one and one or three helpers.
    template <class Part>
    void InBands(int bands, int n, const Part& part);
    int forced_bands_ = 0;
    int last_bands_ = 1;
    WorkSplitter helper_;
    WorkSplitter quarter_[2];   // split each half again
};

}  // namespace detail
}  // namespace plat
