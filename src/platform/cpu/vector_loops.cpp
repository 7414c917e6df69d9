// The rasteriser's vector loops (see vector_loops.h), compiled for each kind of vector unit and
// chosen at run time. Float steps are kept apart (no fused multiply-add), so the
// sample points are bit for bit those of the one-pixel code.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/cpu/vector_loops.cpp"
#include <hwy/foreach_target.h>   // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "platform/cpu/vector_loops.h"

HWY_BEFORE_NAMESPACE();
namespace plat {
namespace detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Where the linear filter takes its texels along one axis, as the one-pixel code takes them
// (rounded to the nearest 256th of a texel):
// the first one's place (clamped to -1 .. size - 1, which reads the same texels as any place
// beyond) and the next one's weight in 256ths.
template <class DF, class VF, class VI>
HWY_INLINE void Taps(DF df, VF coord, int size, VI& first, VI& w) {
    const hn::RebindToSigned<DF> di;
    auto s = hn::Mul(hn::Mul(coord, hn::Set(df, float(size))), hn::Set(df, 256.0f));
    s = hn::Min(hn::Max(s, hn::Set(df, -65536.0f * 256.0f)), hn::Set(df, 65536.0f * 256.0f));
    // Rounded to the nearest 256th (halves to even), then the half texel taken off.
    const VI fixed = hn::Sub(hn::ConvertTo(di, hn::Round(s)), hn::Set(di, 128));
    w = hn::And(fixed, hn::Set(di, 0xFF));
    first = hn::Min(hn::Max(hn::ShiftRight<8>(fixed), hn::Set(di, -1)), hn::Set(di, size - 1));
}

template <class VI>
HWY_INLINE VI Lerp(VI a, VI b, VI w) {
    const hn::DFromV<VI> di;
    return hn::Add(a, hn::ShiftRight<8>(hn::Add(hn::Mul(hn::Sub(b, a), w), hn::Set(di, 128))));
}

// x * y / 255 rounded, for bytes.
template <class VI>
HWY_INLINE VI MulByte(VI x, VI y) {
    const hn::DFromV<VI> di;
    const VI t = hn::Add(hn::Mul(x, y), hn::Set(di, 128));
    return hn::ShiftRight<8>(hn::Add(t, hn::ShiftRight<8>(t)));
}

// A colour channel 0..1 as a byte: times 255, held to 0..255, rounded half up.
template <class DF, class VF>
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> Channel(DF df, VF c) {
    const hn::RebindToSigned<DF> di;
    const VF v = hn::Min(hn::Max(hn::Mul(c, hn::Set(df, 255.0f)), hn::Zero(df)), hn::Set(df, 255.0f));
    return hn::ConvertTo(di, hn::Add(v, hn::Set(df, 0.5f)));
}

// x * y / 255 rounded for bytes held two to a word (in its low and high halves; y the same in
// both), the same for each half as MulByte: the products stay within 16 bits, so no half spills
// into the other. And each half of a word held to 255 at most.
#if HWY_TARGET == HWY_SCALAR
// One lane: the halves in one whole number.
template <class VU>
HWY_INLINE VU MulBytePairs(VU x, VU y) {
    const hn::DFromV<VU> du;
    const VU pairs = hn::Set(du, 0x00FF00FFu);
    const VU t = hn::Add(hn::Mul(x, hn::And(y, hn::Set(du, 0xFFFFu))), hn::Set(du, 0x00800080u));
    return hn::And(hn::ShiftRight<8>(hn::Add(t, hn::And(hn::ShiftRight<8>(t), pairs))), pairs);
}
template <class VU>
HWY_INLINE VU AtMostBytePairs(VU x) {
    const hn::DFromV<VU> du;
    const VU full = hn::Set(du, 255);
    return hn::Or(hn::Min(hn::And(x, hn::Set(du, 0xFFFFu)), full), hn::ShiftLeft<16>(hn::Min(hn::ShiftRight<16>(x), full)));
}
#else
template <class VU>
HWY_INLINE VU MulBytePairs(VU x, VU y) {
    const hn::DFromV<VU> du;
    const hn::Repartition<uint16_t, decltype(du)> d16;
    const auto t = hn::Add(hn::Mul(hn::BitCast(d16, x), hn::BitCast(d16, y)), hn::Set(d16, uint16_t(128)));
    return hn::BitCast(du, hn::ShiftRight<8>(hn::Add(t, hn::ShiftRight<8>(t))));
}
template <class VU>
HWY_INLINE VU AtMostBytePairs(VU x) {
    const hn::DFromV<VU> du;
    const hn::Repartition<uint16_t, decltype(du)> d16;
    return hn::BitCast(du, hn::Min(hn::BitCast(d16, x), hn::Set(d16, uint16_t(255))));
}
#endif

void DrawGlowSpanVec(const GlowSpan& s) {
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::RebindToUnsigned<decltype(df)> du;
    using VI = hn::Vec<decltype(di)>;
    using VU = hn::Vec<decltype(du)>;
    const int lanes = int(hn::Lanes(df));
    const VI byte = hn::Set(di, 0xFF);
    const VU pairs = hn::Set(du, 0x00FF00FFu);
    // The colour two channels a word: red above blue, and green (nothing above it).
    VU crb = hn::Set(du, s.colour[0] << 16 | s.colour[2]), cg = hn::Set(du, s.colour[1]);
    VI ca = hn::Set(di, int32_t(s.colour[3]));
    const bool shaded = s.shade[0] != nullptr;
    const VI tw1 = hn::Set(di, s.width + 1), one = hn::Set(di, 1);
    // Copied once: the frame's pixels written here cannot be the span's own fields then.
    uint32_t* const pixels = s.pixels;
    const int count = s.count, width = s.width, height = s.height;
    const float* const su = s.u;
    const float* const sv = s.v;
    const int32_t* const places = s.places;
    const uint32_t* const quads = s.quads;
    // The texels and the pixels of the next lanes are read while this lanes' are worked out: the
    // places are distinct, so nothing written here is read there (lanes past the run read the
    // first pixel, and texels from wherever their coordinates fall, clamped).
    auto places_at = [&](int i) {
        return hn::IfThenElseZero(hn::FirstN(di, size_t(count - i)), hn::LoadU(di, places + i));
    };
    // The four texels' alphas around the lanes' sample points, in one word, and their weights.
    VI q_next = hn::Zero(di), wx_next = hn::Zero(di), wy_next = hn::Zero(di);
    auto texels_at = [&](int i) {
        VI x0, y0;
        Taps(df, hn::LoadU(df, su + i), width, x0, wx_next);
        Taps(df, hn::LoadU(df, sv + i), height, y0, wy_next);
        const VI at = hn::Add(hn::Mul(hn::Add(y0, one), tw1), hn::Add(x0, one));
        q_next = hn::BitCast(di, hn::GatherIndex(du, quads, at));
    };
    VI place = hn::Zero(di);
    VU dst = hn::Zero(du);
    if (count > 0) place = places_at(0), dst = hn::GatherIndex(du, pixels, place), texels_at(0);
    for (int i = 0; i < count; i += lanes) {
        const auto in_run = hn::FirstN(di, size_t(count - i));
        const VI q = q_next, wx = wx_next, wy = wy_next;
        const VI here = place;
        const VU d = dst;
        if (i + lanes < count) {
            texels_at(i + lanes);
            place = places_at(i + lanes), dst = hn::GatherIndex(du, pixels, place);
        }
        const VI top = Lerp(hn::And(q, byte), hn::And(hn::ShiftRight<8>(q), byte), wx);
        const VI bottom = Lerp(hn::And(hn::ShiftRight<16>(q), byte), hn::And(hn::ShiftRight<24>(q), byte), wx);
        if (shaded) {
            const VI cr = Channel(df, hn::LoadU(df, s.shade[0] + i)), cb = Channel(df, hn::LoadU(df, s.shade[2] + i));
            crb = hn::BitCast(du, hn::Or(hn::ShiftLeft<16>(cr), cb));
            cg = hn::BitCast(du, Channel(df, hn::LoadU(df, s.shade[1] + i)));
            ca = Channel(df, hn::LoadU(df, s.shade[3] + i));
        }
        const VI a = MulByte(Lerp(top, bottom, wy), ca);
        const auto lit = hn::And(in_run, hn::Gt(a, hn::Zero(di)));
        if (hn::AllFalse(di, lit)) continue;
        // Red and blue, then green and the share showing through, each pair in one word: the
        // colour times its alpha plus the pixel's times what is left, each channel held to 255.
        const VU a2 = hn::BitCast(du, hn::Or(a, hn::ShiftLeft<16>(a)));
        const VU keep = hn::BitCast(du, hn::Sub(hn::Set(di, 255), a));
        const VU keep2 = hn::Or(keep, hn::ShiftLeft<16>(keep));
        const VU rb = AtMostBytePairs(hn::Add(MulBytePairs(crb, a2), MulBytePairs(hn::And(d, pairs), keep2)));
        const VU gk = AtMostBytePairs(hn::Add(MulBytePairs(cg, a2), MulBytePairs(hn::And(hn::ShiftRight<8>(d), pairs), keep2)));
        VU out = hn::Or(rb, hn::ShiftLeft<8>(gk));
        // Over a screen the top byte is left empty.
        if (!s.under) out = hn::And(out, hn::Set(du, 0x00FFFFFFu));
        out = hn::IfThenElse(hn::RebindMask(du, lit), out, d);
        if (count - i >= lanes) {
            hn::ScatterIndex(out, du, pixels, here);
        } else {
            HWY_ALIGN_MAX uint32_t words[16];   // the widest vector's
            hn::Store(out, du, words);
            for (int j = 0; j < count - i; ++j) pixels[places[i + j]] = words[j];
        }
    }
}

void LayPictureRowVec(uint32_t* row, const uint8_t* picture, int count) {
    const hn::ScalableTag<uint32_t> du;
    using VU = hn::Vec<decltype(du)>;
    const int lanes = int(hn::Lanes(du));
    const VU byte = hn::Set(du, 0xFF), full = hn::Set(du, 255), nothing = hn::Set(du, 0xFF000000u);
    for (int i = 0; i < count; i += lanes) {
        const auto in_row = hn::FirstN(du, size_t(count - i));
        // The picture's bytes as words (blue lowest), the row's last few padded out.
        VU p;
        if (count - i >= lanes) {
            p = hn::LoadU(du, reinterpret_cast<const uint32_t*>(picture + size_t(i) * 4));
        } else {
            HWY_ALIGN_MAX uint32_t words[16] = {};   // the widest vector's
            std::memcpy(words, picture + size_t(i) * 4, size_t(count - i) * 4);
            p = hn::LoadU(du, words);
        }
        const auto some = hn::And(in_row, hn::Ne(p, nothing));
        if (hn::AllFalse(du, some)) continue;
        const VU d = hn::MaskedLoad(some, du, row + i);
        const VU k = hn::ShiftRight<24>(p);
        const VU b = hn::Min(full, hn::Add(hn::And(p, byte), MulByte(hn::And(d, byte), k)));
        const VU g = hn::Min(full, hn::Add(hn::And(hn::ShiftRight<8>(p), byte), MulByte(hn::And(hn::ShiftRight<8>(d), byte), k)));
        const VU r = hn::Min(full, hn::Add(hn::And(hn::ShiftRight<16>(p), byte), MulByte(hn::And(hn::ShiftRight<16>(d), byte), k)));
        hn::BlendedStore(hn::Or(hn::Or(hn::ShiftLeft<16>(r), hn::ShiftLeft<8>(g)), b), some, du, row + i);
    }
}

void CopyPictureRowVec(uint32_t* row, const uint8_t* picture, int count) {
    const hn::ScalableTag<uint32_t> du;
    const int lanes = int(hn::Lanes(du));
    const auto colour = hn::Set(du, 0xFFFFFFu);
    int i = 0;
    for (; i + lanes <= count; i += lanes) {
        // The picture's rows start on whole words (its pixels are words in memory).
        const auto p = hn::LoadU(du, reinterpret_cast<const uint32_t*>(picture + size_t(i) * 4));
        hn::StoreU(hn::And(p, colour), du, row + i);
    }
    for (; i < count; ++i) {
        uint32_t p;
        std::memcpy(&p, picture + size_t(i) * 4, 4);
        row[i] = p & 0xFFFFFFu;
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace detail
}  // namespace plat
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace plat {
namespace detail {

HWY_EXPORT(DrawGlowSpanVec);
HWY_EXPORT(LayPictureRowVec);
HWY_EXPORT(CopyPictureRowVec);

void DrawGlowSpan(const GlowSpan& span) { HWY_DYNAMIC_DISPATCH(DrawGlowSpanVec)(span); }
void LayPictureRow(uint32_t* row, const uint8_t* picture, int count) {
    HWY_DYNAMIC_DISPATCH(LayPictureRowVec)(row, picture, count);
}
void CopyPictureRow(uint32_t* row, const uint8_t* picture, int count) {
    HWY_DYNAMIC_DISPATCH(CopyPictureRowVec)(row, picture, count);
}

}  // namespace detail
}  // namespace plat
#endif
