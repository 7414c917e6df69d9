// The game's frames turned into the Y, Cb, Cr planes the VP9 encoder takes (see yuv420.h):
// fixed-point BT.601 at studio range, each colour sample the mean of a 2 x 2 block. Sixteen
// pixels of a pair of rows at a time, on the vector unit where there is one (the same bytes
// as the plain loop); runs of black are written without working them out.
#include "video/yuv420.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// BT.601 at studio range in 1/32768 (every factor fits 16 bits): Y = 16 + (kYr R + kYg G +
// kYb B); the colour differences from sums of four pixels, so four times as large.
constexpr int kYr = 8414, kYg = 16519, kYb = 3208;     // 0.256788, 0.504129, 0.097906
constexpr int kUr = -4857, kUg = -9535, kUb = 14392;   // -0.148223, -0.290993, 0.439216
constexpr int kVr = 14392, kVg = -12051, kVb = -2341;  // 0.439216, -0.367788, -0.071427
constexpr int kRun = 16;   // pixels of a pair of rows worked out together

inline int R(uint32_t p) { return int(p >> 16 & 0xFF); }
inline int G(uint32_t p) { return int(p >> 8 & 0xFF); }
inline int B(uint32_t p) { return int(p & 0xFF); }

inline uint8_t Luma(uint32_t p) { return uint8_t(16 + ((kYr * R(p) + kYg * G(p) + kYb * B(p) + (1 << 14)) >> 15)); }

// Pixels from .. to (even) of a pair of rows, one at a time.
void PairPlain(const uint32_t* top, const uint32_t* bottom, int from, int to, uint8_t* y0, uint8_t* y1, uint8_t* cb,
               uint8_t* cr) {
    for (int x = from; x < to; ++x) y0[x] = Luma(top[x]), y1[x] = Luma(bottom[x]);
    for (int x = from; x < to; x += 2) {
        const uint32_t a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
        const int r = R(a) + R(b) + R(c) + R(d), g = G(a) + G(b) + G(c) + G(d), bl = B(a) + B(b) + B(c) + B(d);
        cb[x / 2] = uint8_t(128 + ((kUr * r + kUg * g + kUb * bl + (1 << 16)) >> 17));
        cr[x / 2] = uint8_t(128 + ((kVr * r + kVg * g + kVb * bl + (1 << 16)) >> 17));
    }
}

#if defined(__SSE2__)
// Each pixel's blue and red as two 16-bit halves of its word, and its green alone.
inline __m128i BlueRed(__m128i p) { return _mm_and_si128(p, _mm_set1_epi32(0x00FF00FF)); }
inline __m128i Green(__m128i p) { return _mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xFF)); }

// The sum of factor pairs as Luma and the colour differences work it out, per word.
inline __m128i Weigh(__m128i br, __m128i g, int fb, int fr, int fg) {
    const __m128i kbr = _mm_set1_epi32(int(uint32_t(uint16_t(fb)) | uint32_t(uint16_t(fr)) << 16));
    return _mm_add_epi32(_mm_madd_epi16(br, kbr), _mm_madd_epi16(g, _mm_set1_epi32(uint16_t(fg))));
}

inline __m128i Lumas4(__m128i p) {
    const __m128i s = _mm_add_epi32(Weigh(BlueRed(p), Green(p), kYb, kYr, kYg), _mm_set1_epi32(1 << 14));
    return _mm_add_epi32(_mm_srai_epi32(s, 15), _mm_set1_epi32(16));
}

void LumaRow(const uint32_t* row, uint8_t* out) {
    const __m128i* p = reinterpret_cast<const __m128i*>(row);
    const __m128i a = _mm_packs_epi32(Lumas4(_mm_loadu_si128(p)), Lumas4(_mm_loadu_si128(p + 1)));
    const __m128i b = _mm_packs_epi32(Lumas4(_mm_loadu_si128(p + 2)), Lumas4(_mm_loadu_si128(p + 3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
}

// Four colour samples from eight pixels of each row: blue and red, green, summed over 2 x 2.
inline void Sums4(const uint32_t* top, const uint32_t* bottom, __m128i& br, __m128i& g) {
    const __m128i* t = reinterpret_cast<const __m128i*>(top);
    const __m128i* b = reinterpret_cast<const __m128i*>(bottom);
    const __m128i t0 = _mm_loadu_si128(t), t1 = _mm_loadu_si128(t + 1);
    const __m128i b0 = _mm_loadu_si128(b), b1 = _mm_loadu_si128(b + 1);
    const __m128i br0 = _mm_add_epi16(BlueRed(t0), BlueRed(b0)), br1 = _mm_add_epi16(BlueRed(t1), BlueRed(b1));
    const __m128i g0 = _mm_add_epi16(Green(t0), Green(b0)), g1 = _mm_add_epi16(Green(t1), Green(b1));
    auto pairs = [](__m128i x, __m128i y) {
        const __m128 fx = _mm_castsi128_ps(x), fy = _mm_castsi128_ps(y);
        return _mm_add_epi16(_mm_castps_si128(_mm_shuffle_ps(fx, fy, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm_castps_si128(_mm_shuffle_ps(fx, fy, _MM_SHUFFLE(3, 1, 3, 1))));
    };
    br = pairs(br0, br1), g = pairs(g0, g1);
}

inline __m128i Difference4(__m128i br, __m128i g, int fb, int fr, int fg) {
    const __m128i s = _mm_add_epi32(Weigh(br, g, fb, fr, fg), _mm_set1_epi32(1 << 16));
    return _mm_add_epi32(_mm_srai_epi32(s, 17), _mm_set1_epi32(128));
}

void PairRun(const uint32_t* top, const uint32_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr) {
    LumaRow(top, y0);
    LumaRow(bottom, y1);
    __m128i br0, g0, br1, g1;
    Sums4(top, bottom, br0, g0);
    Sums4(top + 8, bottom + 8, br1, g1);
    const __m128i u = _mm_packs_epi32(Difference4(br0, g0, kUb, kUr, kUg), Difference4(br1, g1, kUb, kUr, kUg));
    const __m128i v = _mm_packs_epi32(Difference4(br0, g0, kVb, kVr, kVg), Difference4(br1, g1, kVb, kVr, kVg));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), _mm_packus_epi16(u, u));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), _mm_packus_epi16(v, v));
}

bool Black(const uint32_t* top, const uint32_t* bottom) {
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < kRun; i += 4)
        any = _mm_or_si128(any, _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i))));
    any = _mm_and_si128(any, _mm_set1_epi32(0x00FFFFFF));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}
#else
void PairRun(const uint32_t* top, const uint32_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr) {
    PairPlain(top, bottom, 0, kRun, y0, y1, cb, cr);
}

bool Black(const uint32_t* top, const uint32_t* bottom) {
    uint32_t any = 0;
    for (int i = 0; i < kRun; ++i) any |= top[i] | bottom[i];
    return (any & 0xFFFFFF) == 0;
}
#endif

}  // namespace

void ToYuv420(const uint32_t* pixels, int w, int h, int pitch, uint8_t* y, int y_stride, uint8_t* cb,
              int cb_stride, uint8_t* cr, int cr_stride) {
    for (int row = 0; row + 1 < h; row += 2) {
        const uint32_t* top = pixels + size_t(row) * size_t(pitch);
        const uint32_t* bottom = top + pitch;
        uint8_t* y0 = y + size_t(row) * size_t(y_stride);
        uint8_t* y1 = y0 + y_stride;
        uint8_t* u = cb + size_t(row / 2) * size_t(cb_stride);
        uint8_t* v = cr + size_t(row / 2) * size_t(cr_stride);
        int x = 0;
        for (; x + kRun <= w; x += kRun) {
            if (Black(top + x, bottom + x)) {
                std::memset(y0 + x, 16, kRun), std::memset(y1 + x, 16, kRun);
                std::memset(u + x / 2, 128, kRun / 2), std::memset(v + x / 2, 128, kRun / 2);
            } else {
                PairRun(top + x, bottom + x, y0 + x, y1 + x, u + x / 2, v + x / 2);
            }
        }
        PairPlain(top, bottom, x, w, y0, y1, u, v);   // the last few pixels of a row
    }
}
