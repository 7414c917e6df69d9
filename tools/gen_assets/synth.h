// Small synthesis toolkit for the game's sound effects: a seeded random source,
// band-limited oscillators, envelopes, filters and helpers to mix and level buffers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace synth {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

using Buffer = std::vector<float>;

inline size_t Samples(double seconds) { return static_cast<size_t>(std::lround(seconds * kRate)); }
inline double Time(size_t i) { return static_cast<double>(i) / kRate; }

// SplitMix64: our own generator so every build produces the same noise.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [-1, 1).
    double Bipolar() { return 2.0 * Uniform() - 1.0; }
    double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

private:
    uint64_t state_;
};

// ---- Oscillators --------------------------------------------------------------------------

// PolyBLEP residual that rounds off a unit step at phase 0 (dt = phase increment per sample).
inline double PolyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

enum class Wave { Sine, Triangle, Saw, Square };

// Phase-accumulating oscillator; the frequency may change every sample.
class Osc {
public:
    explicit Osc(Wave wave = Wave::Sine, double phase = 0.0) : wave_(wave), phase_(phase) {}

    double Next(double freq, double duty = 0.5) {
        const double dt = std::clamp(freq / kRate, 0.0, 0.5);
        const double p = phase_;
        double v = 0.0;
        switch (wave_) {
            case Wave::Sine: v = std::sin(kTwoPi * p); break;
            case Wave::Triangle: v = 1.0 - 4.0 * std::fabs(p - 0.5); break;
            case Wave::Saw:
                v = 2.0 * p - 1.0;
                v -= PolyBlep(p, dt);
                break;
            case Wave::Square: {
                v = p < duty ? 1.0 : -1.0;
                v += PolyBlep(p, dt);
                double q = p - duty;
                if (q < 0.0) q += 1.0;
                v -= PolyBlep(q, dt);
                break;
            }
        }
        phase_ += dt;
        phase_ -= std::floor(phase_);
        return v;
    }

private:
    Wave wave_;
    double phase_;
};

// ---- Envelopes ----------------------------------------------------------------------------

// Exponential decay with time constant tau (seconds).
inline double Decay(double t, double tau) { return t < 0.0 ? 0.0 : std::exp(-t / tau); }

// Linear attack over `attack` seconds, then exponential decay.
inline double Hit(double t, double attack, double tau) {
    if (t < 0.0) return 0.0;
    if (t < attack) return t / attack;
    return std::exp(-(t - attack) / tau);
}

// Piecewise-linear envelope through (time, level) points; holds the end levels outside.
class Shape {
public:
    struct Point {
        double t;
        double v;
    };
    Shape(std::initializer_list<Point> points) : points_(points) {}
    double operator()(double t) const {
        if (points_.empty()) return 0.0;
        if (t <= points_.front().t) return points_.front().v;
        for (size_t i = 1; i < points_.size(); ++i) {
            if (t <= points_[i].t) {
                const Point& a = points_[i - 1];
                const Point& b = points_[i];
                const double span = b.t - a.t;
                return span <= 0.0 ? b.v : a.v + (b.v - a.v) * (t - a.t) / span;
            }
        }
        return points_.back().v;
    }

private:
    std::vector<Point> points_;
};

// Exponential glide from f0 to f1 over `seconds`, then holds f1.
inline double Glide(double t, double seconds, double f0, double f1) {
    const double x = std::clamp(t / seconds, 0.0, 1.0);
    return f0 * std::pow(f1 / f0, x);
}

// ---- Filters ------------------------------------------------------------------------------

class OnePoleLowpass {
public:
    double Next(double x, double cutoff) {
        const double a = 1.0 - std::exp(-kTwoPi * cutoff / kRate);
        y_ += a * (x - y_);
        return y_;
    }

private:
    double y_ = 0.0;
};

// Removes DC and rumble below the cutoff.
class OnePoleHighpass {
public:
    double Next(double x, double cutoff) {
        const double a = std::exp(-kTwoPi * cutoff / kRate);
        y_ = a * (y_ + x - x1_);
        x1_ = x;
        return y_;
    }

private:
    double y_ = 0.0;
    double x1_ = 0.0;
};

// Second-order filter (RBJ cookbook); coefficients may be re-tuned every sample for sweeps.
class Biquad {
public:
    enum class Mode { Lowpass, Highpass, Bandpass };
    explicit Biquad(Mode mode) : mode_(mode) {}

    double Next(double x, double freq, double q) {
        Tune(freq, q);
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    void Tune(double freq, double q) {
        if (freq == freq_ && q == q_) return;
        freq_ = freq;
        q_ = q;
        const double w = kTwoPi * std::clamp(freq, 10.0, 0.45 * kRate) / kRate;
        const double cw = std::cos(w);
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        double b0 = 0, b1 = 0, b2 = 0;
        switch (mode_) {
            case Mode::Lowpass:
                b0 = (1.0 - cw) / 2.0;
                b1 = 1.0 - cw;
                b2 = b0;
                break;
            case Mode::Highpass:
                b0 = (1.0 + cw) / 2.0;
                b1 = -(1.0 + cw);
                b2 = b0;
                break;
            case Mode::Bandpass:
                b0 = alpha;
                b1 = 0.0;
                b2 = -alpha;
                break;
        }
        b0_ = b0 / a0;
        b1_ = b1 / a0;
        b2_ = b2 / a0;
        a1_ = -2.0 * cw / a0;
        a2_ = (1.0 - alpha) / a0;
    }

    Mode mode_;
    double freq_ = -1.0, q_ = -1.0;
    double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// ---- Buffers ------------------------------------------------------------------------------

inline Buffer Silence(double seconds) { return Buffer(Samples(seconds), 0.0f); }

// Adds `src` into `dst` starting at `at` seconds, growing `dst` when needed.
inline void MixInto(Buffer& dst, const Buffer& src, double at = 0.0, double gain = 1.0) {
    const size_t start = Samples(at);
    if (dst.size() < start + src.size()) dst.resize(start + src.size(), 0.0f);
    for (size_t i = 0; i < src.size(); ++i) dst[start + i] += static_cast<float>(gain * src[i]);
}

// White noise table of n samples.
inline Buffer Noise(size_t n, Rng& rng) {
    Buffer out(n);
    for (float& s : out) s = static_cast<float>(rng.Bipolar());
    return out;
}

// Short linear fades so one-shot sounds start and end without a click.
inline void FadeEdges(Buffer& b, double in_seconds, double out_seconds) {
    const size_t in = std::min(b.size(), Samples(in_seconds));
    const size_t out = std::min(b.size(), Samples(out_seconds));
    for (size_t i = 0; i < in; ++i) b[i] *= static_cast<float>(static_cast<double>(i) / in);
    for (size_t i = 0; i < out; ++i) b[b.size() - 1 - i] *= static_cast<float>(static_cast<double>(i) / out);
}

inline double Peak(const Buffer& b) {
    double p = 0.0;
    for (float s : b) p = std::max(p, static_cast<double>(std::fabs(s)));
    return p;
}

// Scales the buffer so its largest sample is `peak` (linear, e.g. 0.6 is about -4.4 dBFS).
inline void Normalize(Buffer& b, double peak) {
    const double p = Peak(b);
    if (p <= 0.0) return;
    const double g = peak / p;
    for (float& s : b) s = static_cast<float>(s * g);
}

// Gentle saturation for grit; keeps small signals linear.
inline double SoftClip(double x) { return std::tanh(x); }

}  // namespace synth
