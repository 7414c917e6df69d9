// The grid's layers as one picture: every band of a layer is a capped glow line across the
// whole screen, so across its body its look depends only on the distance from its line. The
// picture is blended band by band in drawing order, per pixel, from one profile per column
// (the vertical bands) and one per row (the horizontal bands). Plain CPU work, shared by the
// OpenGL backend (which uploads it) and the CPU backend (which lays it over its frame).
#include "platform/cpu/band_picture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace plat {
namespace detail {
namespace {

constexpr int kMaxLayers = kMaxBandLayers;

// What one band leaves on a pixel: dst = p + k * dst, per colour channel.
struct Mix {
    float p[3] = {0, 0, 0};
    float k = 1.0f;
};

bool SameLayers(const std::vector<gl::BandLayer>& a, const gl::BandLayer* b, int n) {
    if (a.size() != size_t(n)) return false;
    for (int i = 0; i < n; ++i) {
        const gl::BandLayer &x = a[size_t(i)], &y = b[i];
        if (x.spacing != y.spacing || x.x_first != y.x_first || x.y_first != y.y_first || x.x_count != y.x_count ||
            x.y_count != y.y_count || x.y_top != y.y_top || x.y_bottom != y.y_bottom || x.x_left != y.x_left ||
            x.x_right != y.x_right || x.color != y.color || x.width != y.width)
            return false;
    }
    return true;
}

// The dot sampled as OpenGL's linear filter with clamping samples it, at texture coordinates
// (u, v): red, green, blue, alpha in 0..1.
void Sample(const Image& dot, float u, float v, float out[4]) {
    const float s = u * float(dot.width) - 0.5f, t = v * float(dot.height) - 0.5f;
    const float fs = std::floor(s), ft = std::floor(t);
    const float a = s - fs, b = t - ft;
    auto texel = [&](int x, int y, int c) {
        x = std::clamp(x, 0, dot.width - 1);
        y = std::clamp(y, 0, dot.height - 1);
        return float(dot.rgba[(size_t(y) * size_t(dot.width) + size_t(x)) * 4 + size_t(c)]);
    };
    const int x0 = int(fs), y0 = int(ft);
    for (int c = 0; c < 4; ++c) {
        const float top = texel(x0, y0, c) * (1 - a) + texel(x0 + 1, y0, c) * a;
        const float bottom = texel(x0, y0 + 1, c) * (1 - a) + texel(x0 + 1, y0 + 1, c) * a;
        // The filtered texel is an 8-bit value again, as the window holds it.
        out[c] = std::round(top * (1 - b) + bottom * b) / 255.0f;
    }
}

// u along a capped band from a to b at position t: 1 at the outer end of the first cap down
// to 0.4985 at a, through the body to 0.5015 at b, up to 1 at the outer end of the second cap.
float Along(float t, float a, float b, float w) {
    if (t < a) return 0.4985f + (a - t) / w * 0.5015f;
    if (t > b) return 0.5015f + (t - b) / w * 0.4985f;
    return 0.4985f + 0.003f * (t - a) / (b - a);
}

struct LayerInfo {
    float colour[4];   // the colour word as c / 255
    float wx, wy;      // the half-thickness across and down, in the picture's pixels
};

// The band of the line nearest to `pos` (lines at first + k * spacing, k < count) over the
// pixel whose centre is `pos` across the lines and `along` along them; v runs from 0 on the
// side `flip` names. `across` and `reach` are the band's half-thickness across its line and
// how far its caps reach beyond the ends (they differ where the view is scaled unevenly).
Mix BandAt(const Image& dot, const LayerInfo& li, float across, float reach, float first, float spacing, int count,
           float pos, float along, float a, float b, bool flip) {
    Mix m;
    if (count <= 0 || !(along > a - reach && along < b + reach)) return m;
    const float k = std::clamp(std::floor((pos - first) / spacing + 0.5f), 0.0f, float(count - 1));
    const float g = first + k * spacing;
    const float v = flip ? (g + across - pos) / (2 * across) : (pos - g + across) / (2 * across);
    if (!(v > 0.0f && v < 1.0f)) return m;
    float tex[4];
    Sample(dot, Along(along, a, b, reach), v, tex);
    const float alpha = tex[3] * li.colour[3];
    for (int c = 0; c < 3; ++c) m.p[c] = alpha * tex[c] * li.colour[c];
    m.k = 1.0f - alpha;
    return m;
}

// One band's mix per pixel laid over a row: dst = p + k * dst, the kept share multiplied.
// Every pointer a row of its own, so the loop runs four pixels at a time.
void BlendRow(float* __restrict r, float* __restrict g, float* __restrict b, float* __restrict k,
              const float* __restrict pr, const float* __restrict pg, const float* __restrict pb,
              const float* __restrict pk, int w) {
    for (int x = 0; x < w; ++x) {
        r[x] = pr[x] + pk[x] * r[x];
        g[x] = pg[x] + pk[x] * g[x];
        b[x] = pb[x] + pk[x] * b[x];
        k[x] *= pk[x];
    }
}

// The same with one mix for the whole row (a horizontal band across it).
void BlendRow(float* __restrict r, float* __restrict g, float* __restrict b, float* __restrict k, const Mix& m,
              int w) {
    const float pr = m.p[0], pg = m.p[1], pb = m.p[2], pk = m.k;
    for (int x = 0; x < w; ++x) {
        r[x] = pr + pk * r[x];
        g[x] = pg + pk * g[x];
        b[x] = pb + pk * b[x];
        k[x] *= pk;
    }
}

// One channel value 0..1 as a byte, rounded (values outside are clamped).
uint32_t Byte(float v) {
    v = v < 0.0f ? 0.0f : v;
    v = v > 1.0f ? 1.0f : v;
    return uint32_t(int(v * 255.0f + 0.5f));
}

// A row of four channels as pixels of blue, green, red, through in memory order; four pixels at
// a time on SSE2 (the same arithmetic, so the same bytes). Without `k` the top byte is left clear.
void PackRow(const float* r, const float* g, const float* b, const float* k, int w, uint8_t* out) {
    int x = 0;
#ifdef __SSE2__
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f),
                 half = _mm_set1_ps(0.5f);
    auto bytes = [&](const float* p) {
        const __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), zero), one);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
    };
    for (; x + 4 <= w; x += 4) {
        const __m128i colour = _mm_or_si128(_mm_or_si128(bytes(b + x), _mm_slli_epi32(bytes(g + x), 8)),
                                            _mm_slli_epi32(bytes(r + x), 16));
        const __m128i px = k ? _mm_or_si128(colour, _mm_slli_epi32(bytes(k + x), 24)) : colour;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), px);
    }
#endif
    for (; x < w; ++x)
        out[4 * x] = uint8_t(Byte(b[x])), out[4 * x + 1] = uint8_t(Byte(g[x])), out[4 * x + 2] = uint8_t(Byte(r[x])),
                  out[4 * x + 3] = k ? uint8_t(Byte(k[x])) : 0;
}

// Where the grid repeats itself. A band's look depends only on the distance to the nearest line
// of its layer, so wherever that line is one of the layer's own inner ones (not the first or
// last, which also stand nearest to everything beyond them) and the pixel lies between the
// other direction's ends, the picture is the same `period` pixels further on, `period` being a
// whole multiple of every spacing. The range [from, to) of pixels along one direction (x for
// the vertical lines and the horizontal ones' ends) where that holds; empty when it does
// nowhere.
struct Repeat {
    int from = 0, to = 0;
};

Repeat RepeatAlong(const gl::BandLayer* layers, int n, int size, bool across_x) {
    float lo = 0.0f, hi = float(size);
    for (int i = 0; i < n; ++i) {
        const gl::BandLayer& l = layers[i];
        const float first = across_x ? l.x_first : l.y_first;
        const int count = across_x ? l.x_count : l.y_count;
        // Between this direction's ends of the other lines (their caps are drawn on their own).
        lo = std::max(lo, across_x ? l.x_left : l.y_top);
        hi = std::min(hi, across_x ? l.x_right : l.y_bottom);
        if (count > 0) {
            lo = std::max(lo, first - l.spacing / 2);
            hi = std::min(hi, first + (float(count) - 0.5f) * l.spacing);
        }
    }
    // Pixels whose centres lie in [lo, hi) (and at most hi - 0.5, clear of the end's own rule).
    Repeat r;
    r.from = std::max(0, int(std::ceil(lo - 0.5f)));
    r.to = std::min(size, int(std::ceil(hi - 0.5f)));
    if (r.to < r.from) r.to = r.from;
    return r;
}

// The smallest whole multiple of every layer's spacing, or 0 when a spacing is not a whole
// number of pixels or the multiple is larger than `most`.
int RepeatPeriod(const gl::BandLayer* layers, int n, int most) {
    long period = 1;
    for (int i = 0; i < n; ++i) {
        const float sp = layers[i].spacing;
        if (!(sp >= 1.0f) || sp != std::floor(sp) || sp > float(most)) return 0;
        const long s = long(sp);
        long a = period, b = s;
        while (b != 0) a %= b, std::swap(a, b);
        period = period / a * s;
        if (period > most) return 0;
    }
    return int(period);
}

}  // namespace

// What composing the picture needs, worked out once for a set of layers: each row then on its
// own from it (into the picture, or straight into a frame).
struct BandPicture::Work {
    const Image* dot = nullptr;
    int n = 0, w = 0, h = 0;
    LayerInfo info[kMaxLayers];
    // On a scaled view the picture has the view's own pixels: the layers scaled to them, x by
    // the view's scale across and y by its scale down (a view of another shape than the
    // screen's scales them a little apart). The vertical lines are spaced across, the
    // horizontal ones down: each direction has its own copy of the layers.
    gl::BandLayer scaled_x[kMaxLayers], scaled_y[kMaxLayers];
    // Rows and columns a whole period into the grid's repeat are copies of the ones a period
    // before: only the others are worked out.
    int period_x = 0, period_y = 0;
    int copied_x0 = 0, copied_x1 = 0, copied_y0 = 0, copied_y1 = 0;
    std::vector<int> worked;   // the rows worked out
    // The vertical bands of every layer for each column worked out (over rows inside the lines'
    // span), the horizontal bands for each row worked out (over columns inside theirs).
    std::vector<Mix> cols, rows;
    std::vector<int> cap_columns;   // the columns beyond some layer's horizontal span
    // The column bands of layers a .. b-1 composed into one map per column (red, green, blue
    // added and the share kept, as one band leaves them): a row of the body applies these
    // between the few horizontal bands that cross it, rather than every layer's own.
    std::vector<float> spans[kMaxLayers][kMaxLayers + 1];

    // What one row needs for itself while it is painted.
    struct Scratch {
        std::vector<float> colp;   // a row's own column profiles by layer: red, green, blue, keep
        std::vector<float> acc;
        std::vector<Mix> row_cols;
    };

    void Prepare(const Image& d, const gl::BandLayer* given, int count, int width, int height, float sx, float sy);
    bool WorkedColumn(int x) const { return x < copied_x0 || x >= copied_x1; }
    Mix Vertical(int i, float x, float y) const {
        const gl::BandLayer& l = scaled_x[i];
        return BandAt(*dot, info[i], info[i].wx, info[i].wy, l.x_first, l.spacing, l.x_count, x, y, l.y_top,
                      l.y_bottom, true);
    }
    Mix Horizontal(int i, float x, float y) const {
        const gl::BandLayer& l = scaled_y[i];
        return BandAt(*dot, info[i], info[i].wy, info[i].wx, l.y_first, l.spacing, l.y_count, y, x, l.x_left,
                      l.x_right, false);
    }
    // Row y (one worked out, not copied) into `out`: the picture's bytes, or with `frame` the
    // pixels a black frame under the picture shows (its colour, the top byte clear).
    void PaintRow(int y, uint8_t* out, bool frame, Scratch& s) const;
};

void BandPicture::Work::Prepare(const Image& d, const gl::BandLayer* given, int count, int width, int height,
                                float sx, float sy) {
    dot = &d, n = count, w = width, h = height;
    for (int i = 0; i < n; ++i) {
        gl::BandLayer l = given[i];
        l.x_first *= sx, l.x_left *= sx, l.x_right *= sx;
        l.y_first *= sy, l.y_top *= sy, l.y_bottom *= sy;
        scaled_x[i] = scaled_y[i] = l;
        scaled_x[i].spacing = l.spacing * sx, scaled_y[i].spacing = l.spacing * sy;
    }
    const gl::BandLayer* layers = scaled_x;   // for what does not depend on the spacing
    for (int i = 0; i < n; ++i) {
        const uint32_t c = layers[i].color;
        info[i] = {{float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                    float((c >> 24) & 0xFF) / 255.0f},
                   float(layers[i].width) * sx, float(layers[i].width) * sy};
    }
    period_x = RepeatPeriod(scaled_x, n, w), period_y = RepeatPeriod(scaled_y, n, h);
    const Repeat across = RepeatAlong(scaled_x, n, w, true), down = RepeatAlong(scaled_y, n, h, false);
    const bool copy_columns = period_x > 0 && across.to - across.from > period_x;
    const bool copy_rows = period_y > 0 && down.to - down.from > period_y;
    copied_x0 = copy_columns ? across.from + period_x : w, copied_x1 = copy_columns ? across.to : w;
    copied_y0 = copy_rows ? down.from + period_y : h, copied_y1 = copy_rows ? down.to : h;
    worked.clear();
    for (int y = 0; y < h; ++y)
        if (y < copied_y0 || y >= copied_y1) worked.push_back(y);
    cols.assign(size_t(w) * size_t(n), Mix{});
    rows.assign(size_t(h) * size_t(n), Mix{});
    for (int i = 0; i < n; ++i) {
        const float mid_y = (layers[i].y_top + layers[i].y_bottom) / 2, mid_x = (layers[i].x_left + layers[i].x_right) / 2;
        for (int x = 0; x < w; ++x)
            if (WorkedColumn(x)) cols[size_t(x) * size_t(n) + size_t(i)] = Vertical(i, float(x) + 0.5f, mid_y);
        for (const int y : worked) rows[size_t(y) * size_t(n) + size_t(i)] = Horizontal(i, mid_x, float(y) + 0.5f);
    }
    // The columns beyond some layer's horizontal span: only the outermost ones, if any.
    cap_columns.clear();
    for (int x = 0; x < w; ++x) {
        const float xc = float(x) + 0.5f;
        bool cap = false;
        for (int i = 0; i < n; ++i) cap = cap || xc < layers[i].x_left || xc > layers[i].x_right;
        if (cap) cap_columns.push_back(x);
    }
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b <= n; ++b) {
            std::vector<float>& s = spans[a][b];
            s.resize(size_t(4) * size_t(w));
            float *sr = s.data(), *sg = sr + w, *sb = sg + w, *sk = sb + w;
            for (int x = 0; x < w; ++x) {
                if (!WorkedColumn(x)) continue;
                float r = 0, g = 0, bl = 0, k = 1;
                for (int i = a; i < b; ++i) {
                    const Mix& m = cols[size_t(x) * size_t(n) + size_t(i)];
                    r = m.p[0] + m.k * r, g = m.p[1] + m.k * g, bl = m.p[2] + m.k * bl, k *= m.k;
                }
                sr[x] = r, sg[x] = g, sb[x] = bl, sk[x] = k;
            }
        }
    }
}

void BandPicture::Work::PaintRow(int y, uint8_t* out, bool frame, Scratch& s) const {
    const gl::BandLayer* layers = scaled_x;
    s.colp.resize(size_t(n) * 4 * size_t(w));
    s.acc.resize(size_t(4) * size_t(w));
    s.row_cols.resize(size_t(w) * size_t(n));
    std::vector<float>& acc = s.acc;
    float *ar = acc.data(), *ag = ar + w, *ab = ag + w, *ak = ab + w;
    const float yc = float(y) + 0.5f;
    const Mix* hrow = &rows[size_t(y) * size_t(n)];
    // Inside every layer's vertical span the column profiles hold; beyond it (the caps)
    // this row gets its own and goes layer by layer.
    bool inside = true;
    for (int i = 0; i < n; ++i) inside = inside && yc >= layers[i].y_top && yc <= layers[i].y_bottom;
    if (inside) {
        // The column spans up to each horizontal band crossing this row, then the band, over
        // the columns [x0, x1).
        auto compose = [&](int x0, int x1) {
            const int cw = x1 - x0;
            if (cw <= 0) return;
            bool started = false;
            auto apply_span = [&](int a, int b) {
                const float* sp = spans[a][b].data();
                const float *sr = sp + x0, *sg = sp + w + x0, *sb = sp + 2 * w + x0, *sk = sp + 3 * w + x0;
                if (!started) {
                    for (int c = 0; c < 4; ++c)
                        std::memcpy(acc.data() + size_t(c) * size_t(w) + size_t(x0), sp + size_t(c) * size_t(w) + size_t(x0),
                                    sizeof(float) * size_t(cw));
                    started = true;
                    return;
                }
                BlendRow(ar + x0, ag + x0, ab + x0, ak + x0, sr, sg, sb, sk, cw);
            };
            int from = 0;
            for (int i = 0; i < n; ++i) {
                const Mix hm = hrow[i];
                if (hm.k == 1.0f) continue;
                if (from <= i) apply_span(from, i + 1);
                if (!started) {
                    for (int c = 0; c < 3; ++c) std::fill(acc.data() + c * w + x0, acc.data() + c * w + x1, 0.0f);
                    std::fill(ak + x0, ak + x1, 1.0f);
                    started = true;
                }
                BlendRow(ar + x0, ag + x0, ab + x0, ak + x0, hm, cw);
                from = i + 1;
            }
            if (from < n) apply_span(from, n);
        };
        compose(0, copied_x0);
        compose(copied_x1, w);
    } else {
        // The bands' caps repeat across the screen as their lines do.
        for (int x = 0; x < w; ++x) {
            Mix* m = &s.row_cols[size_t(x) * size_t(n)];
            if (x >= copied_x0 && x < copied_x1)
                std::copy(m - size_t(period_x) * size_t(n), m - size_t(period_x) * size_t(n) + n, m);
            else
                for (int i = 0; i < n; ++i) m[i] = Vertical(i, float(x) + 0.5f, yc);
        }
        for (int i = 0; i < n; ++i) {
            float* d = &s.colp[size_t(i) * 4 * size_t(w)];
            for (int x = 0; x < w; ++x) {
                const Mix& m = s.row_cols[size_t(x) * size_t(n) + size_t(i)];
                d[x] = m.p[0], d[w + x] = m.p[1], d[2 * w + x] = m.p[2], d[3 * w + x] = m.k;
            }
        }
        std::fill(ar, ar + 3 * w, 0.0f);
        std::fill(ak, ak + w, 1.0f);
        for (int i = 0; i < n; ++i) {
            const float* d = &s.colp[size_t(i) * 4 * size_t(w)];
            const float *pr = d, *pg = d + w, *pb = d + 2 * w, *pk = d + 3 * w;
            BlendRow(ar, ag, ab, ak, pr, pg, pb, pk, w);
            if (hrow[i].k != 1.0f) BlendRow(ar, ag, ab, ak, hrow[i], w);
        }
    }
    // Beyond the horizontal lines' span (their caps) the pixel is worked out on its own.
    const Mix* column = inside ? cols.data() : s.row_cols.data();
    for (const int x : cap_columns) {
        const float xc = float(x) + 0.5f;
        float r = 0, g = 0, b = 0, k = 1;
        for (int i = 0; i < n; ++i) {
            const Mix& c = column[size_t(x) * size_t(n) + size_t(i)];
            r = c.p[0] + c.k * r, g = c.p[1] + c.k * g, b = c.p[2] + c.k * b;
            k *= c.k;
            const Mix hm = (xc < layers[i].x_left || xc > layers[i].x_right) ? Horizontal(i, xc, yc) : hrow[i];
            r = hm.p[0] + hm.k * r, g = hm.p[1] + hm.k * g, b = hm.p[2] + hm.k * b, k *= hm.k;
        }
        ar[x] = r, ag[x] = g, ab[x] = b, ak[x] = k;
    }
    // Over black the share showing through shows nothing: the frame keeps the colour alone.
    const float* kept = frame ? nullptr : ak;
    if (inside) {
        PackRow(ar, ag, ab, kept, copied_x0, out);
        PackRow(ar + copied_x1, ag + copied_x1, ab + copied_x1, kept ? kept + copied_x1 : nullptr, w - copied_x1,
                out + 4 * copied_x1);
        // The repeat's columns from those a period before, a period at a time.
        for (int x = copied_x0; x < copied_x1; x += period_x)
            std::memcpy(out + 4 * x, out + 4 * (x - period_x), 4 * size_t(std::min(period_x, copied_x1 - x)));
    } else {
        PackRow(ar, ag, ab, kept, w, out);
    }
}

void BandPicture::Compose(const Image& dot, const gl::BandLayer* given, int n, int w, int h, float sx, float sy) {
    if (!work_) work_ = std::make_shared<Work>();
    Work& work = *work_;
    work.Prepare(dot, given, n, w, h, sx, sy);
    picture_.resize(size_t(w) * size_t(h) * 4);
    // Rows from the list, each on its own: the second half goes to the helper thread while this
    // one does the first half.
    helper_.Split(int(work.worked.size()), [&](int r0, int r1) {
        Work::Scratch s;
        for (int r = r0; r < r1; ++r) {
            const int y = work.worked[size_t(r)];
            work.PaintRow(y, &picture_[size_t(y) * size_t(w) * 4], false, s);
        }
    });
    // The repeat's rows from those a period before, top down.
    for (int y = work.copied_y0; y < work.copied_y1; ++y)
        std::memcpy(&picture_[size_t(y) * size_t(w) * 4], &picture_[size_t(y - work.period_y) * size_t(w) * 4],
                    size_t(w) * 4);
}

int BandPicture::FirstRows() const { return planned_ && work_ ? int(work_->worked.size()) : 0; }

void BandPicture::PaintFirst(int i0, int i1, uint32_t* frame, int pitch) const {
    if (!planned_ || !work_) return;
    const Work& work = *work_;
    Work::Scratch s;
    for (int i = std::max(i0, 0); i < std::min(i1, int(work.worked.size())); ++i) {
        const int y = work.worked[size_t(i)];
        work.PaintRow(y, reinterpret_cast<uint8_t*>(frame + ptrdiff_t(y) * ptrdiff_t(pitch)), true, s);
    }
}

void BandPicture::PaintRest(int y0, int y1, uint32_t* frame, int pitch) const {
    if (!planned_ || !work_) return;
    const Work& work = *work_;
    // A row of the repeat is the row a whole number of periods up that was worked out.
    const int first = work.copied_y0 - work.period_y;
    for (int y = std::max(y0, work.copied_y0); y < std::min(y1, work.copied_y1); ++y)
        std::memcpy(frame + ptrdiff_t(y) * ptrdiff_t(pitch),
                    frame + ptrdiff_t(first + (y - first) % work.period_y) * ptrdiff_t(pitch), size_t(work.w) * 4);
}

void BandPicture::Plan(const Image& dot, const gl::BandLayer* layers, int count, int w, int h, float sx, float sy) {
    if (!work_) work_ = std::make_shared<Work>();
    work_->Prepare(dot, layers, count, w, h, sx, sy);
    Remember(dot, layers, count, w, h, sx, sy);
    made_ = false, planned_ = true;
    version_ = NextVersion();
}

bool BandPicture::Holds(const Image& dot, const gl::BandLayer* layers, int count, int w, int h, float sx,
                        float sy) const {
    return (made_ || planned_) && last_dot_ == &dot && last_w_ == w && last_h_ == h && last_sx_ == sx &&
           last_sy_ == sy && SameLayers(last_, layers, count);
}

void BandPicture::Remember(const Image& dot, const gl::BandLayer* layers, int count, int w, int h, float sx,
                           float sy) {
    last_sx_ = sx, last_sy_ = sy;
    last_.assign(layers, layers + count);
    last_dot_ = &dot;
    last_w_ = w, last_h_ = h;
}

bool BandPicture::Suits(const Image& dot, const gl::BandLayer* layers, int count) {
    if (count <= 0 || count > kMaxBandLayers) return false;
    if (dot.width <= 0 || dot.height <= 0 || dot.rgba.size() != size_t(dot.width) * size_t(dot.height) * 4)
        return false;
    for (int i = 0; i < count; ++i) {
        const gl::BandLayer& l = layers[i];
        // One line per direction and layer can cover a pixel: bands of one direction must not
        // overlap, and every line needs a length.
        if (!(l.width > 0) || !(2.0f * float(l.width) < l.spacing) || l.x_count < 0 || l.y_count < 0) return false;
        if (!(l.y_bottom > l.y_top) || !(l.x_right > l.x_left)) return false;
    }
    return true;
}

bool BandPicture::Shows(const Image& dot, const gl::BandLayer* layers, int count, int w, int h, float sx,
                        float sy) const {
    return made_ && last_dot_ == &dot && last_w_ == w && last_h_ == h && last_sx_ == sx && last_sy_ == sy &&
           SameLayers(last_, layers, count);
}

uint64_t BandPicture::NextVersion() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

void BandPicture::Make(const Image& dot, const gl::BandLayer* layers, int count, int w, int h, float sx, float sy) {
    Compose(dot, layers, count, w, h, sx, sy);
    version_ = NextVersion();
    made_ = true, planned_ = false;
    Remember(dot, layers, count, w, h, sx, sy);
}

}  // namespace detail
}  // namespace plat
