// The game's sound effects, each synthesised from oscillators, noise, filters and envelopes.
// One-shots get short fades at both ends; the two hums are exactly periodic so they loop cleanly.
#include <cmath>
#include <utility>

#include "assets.h"
#include "synth.h"

namespace gen {
namespace {

using namespace synth;

// Loudest sample of every sound: -5 dBFS, leaving room for the codec's overshoot.
constexpr double kPeak = 0.56;

// Fills `seconds` of sound from a per-sample generator f(t).
template <typename F>
Buffer Render(double seconds, F&& f) {
    Buffer out(Samples(seconds));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(f(Time(i)));
    return out;
}

// Levels a one-shot: removes DC, fades the ends so nothing clicks, sets the peak.
Sound OneShot(Buffer b, double fade_in = 0.002, double fade_out = 0.015) {
    OnePoleHighpass dc;
    for (float& s : b) s = static_cast<float>(dc.Next(s, 15.0));
    FadeEdges(b, fade_in, fade_out);
    Normalize(b, kPeak);
    return Sound{kRate, std::move(b), 0.4f};
}

// Levels a loop: no fades and no filtering here, the waveform is already periodic. Loops are
// encoded at a higher quality: the codec is least accurate at the very ends of a file, and a
// loop plays its ends back to back every time round, so they must stay close to the original.
Sound Loop(Buffer b) {
    Normalize(b, kPeak);
    return Sound{kRate, std::move(b), 0.8f};
}

// Runs a filter around a periodic table twice and keeps the second lap, so the result is periodic.
template <typename F>
Buffer CircularFilter(const Buffer& in, F&& filter) {
    Buffer out(in.size());
    for (int lap = 0; lap < 2; ++lap) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = static_cast<float>(filter(in[i]));
    }
    return out;
}

// A noise burst through a low-pass whose cutoff glides from f0 to f1 over `glide` seconds.
Buffer FallingNoise(Rng& rng, double seconds, double f0, double f1, double glide, double q = 0.8) {
    Biquad lp(Biquad::Mode::Lowpass);
    return Render(seconds, [&](double t) { return lp.Next(rng.Bipolar(), Glide(t, glide, f0, f1), q); });
}

// Fades out the last few milliseconds of a part so it ends without a click when mixed in.
Buffer Tail(Buffer b) {
    FadeEdges(b, 0.0, 0.01);
    return b;
}

// A sine "thump" whose pitch drops from f0 to f1.
Buffer Thump(double seconds, double f0, double f1, double glide, double tau) {
    Osc osc(Wave::Sine);
    return Tail(Render(seconds, [&](double t) { return osc.Next(Glide(t, glide, f0, f1)) * Hit(t, 0.002, tau); }));
}

// A plucked tone made of a square and a sine an octave up.
Buffer Chip(double freq, double seconds, double tau, double vibrato = 0.0) {
    Osc sq(Wave::Square), sine(Wave::Sine), lfo(Wave::Sine);
    OnePoleLowpass lp;
    return Tail(Render(seconds, [&](double t) {
        const double f = freq * (1.0 + vibrato * lfo.Next(6.0) * std::min(1.0, t / 0.1));
        const double v = 0.6 * sq.Next(f, 0.25) + 0.4 * sine.Next(2.0 * f);
        return lp.Next(v, 7000.0) * Hit(t, 0.003, tau);
    }));
}

// A bell: inharmonic partials, the higher ones dying sooner.
Buffer Bell(double freq, double seconds, double tau) {
    constexpr double kRatio[] = {1.0, 2.0, 2.76, 4.07};
    constexpr double kLevel[] = {1.0, 0.35, 0.25, 0.12};
    Osc osc[4];
    return Tail(Render(seconds, [&](double t) {
        double v = 0.0;
        for (int k = 0; k < 4; ++k) v += kLevel[k] * osc[k].Next(freq * kRatio[k]) * Hit(t, 0.002, tau / (1 + k));
        return v;
    }));
}

// ---- The sounds ---------------------------------------------------------------------------

// Extra life: a quick rising arpeggio ending on a held, vibrating note.
Sound BonusShip() {
    const double notes[] = {523.25, 659.25, 783.99, 1046.5, 783.99, 1046.5};
    Buffer out;
    double at = 0.0;
    for (double f : notes) {
        MixInto(out, Chip(f, 0.2, 0.07), at);
        at += 0.07;
    }
    MixInto(out, Chip(1318.5, 0.5, 0.18, 0.012), at);
    return OneShot(std::move(out), 0.002, 0.05);
}

// Menu ding: a short bright bell.
Sound Ding() { return OneShot(Bell(1760.0, 0.4, 0.16), 0.001, 0.04); }

// The player's ship blowing up: a crack, a falling roar and a deep thump.
Sound ShipExplosion() {
    Rng rng(0x5A56'0001);
    Buffer roar = FallingNoise(rng, 1.4, 3500.0, 120.0, 1.2);
    for (size_t i = 0; i < roar.size(); ++i) roar[i] *= static_cast<float>(Hit(Time(i), 0.004, 0.35));
    Buffer crack = Render(0.12, [&](double t) { return rng.Bipolar() * Decay(t, 0.025); });
    Buffer out;
    MixInto(out, roar, 0.0, 1.0);
    MixInto(out, crack, 0.0, 0.6);
    MixInto(out, Thump(0.8, 110.0, 32.0, 0.5, 0.2), 0.0, 0.9);
    for (float& s : out) s = static_cast<float>(SoftClip(1.5 * s));
    return OneShot(std::move(out), 0.001, 0.08);
}

// Glass shattering: a sharp crash followed by a scatter of high tinkling shards.
Sound Glass() {
    Rng rng(0x5A56'0002);
    Biquad hp(Biquad::Mode::Highpass);
    Buffer out = Render(0.8, [&](double t) { return 0.8 * hp.Next(rng.Bipolar(), 2500.0, 0.7) * Decay(t, 0.04); });
    for (int i = 0; i < 45; ++i) {
        const double u = rng.Uniform();
        const double at = 0.55 * u * u;
        const double f = rng.Range(2500.0, 7500.0);
        const double tau = rng.Range(0.015, 0.06);
        const double level = rng.Range(0.3, 1.0) * (1.0 - 0.7 * u);
        Osc a, b;
        Buffer shard = Render(5 * tau, [&](double t) {
            return level * (a.Next(f) + 0.4 * b.Next(f * 2.71)) * Hit(t, 0.0005, tau);
        });
        MixInto(out, shard, at, 0.5);
    }
    out.resize(Samples(0.8));
    return OneShot(std::move(out), 0.0005, 0.05);
}

// A laser swoop: square wave diving from f0 to f1 with a fast wobble.
Buffer Zap(double seconds, double f0, double f1, double wobble_hz, double wobble_depth, double tau) {
    Osc sq(Wave::Square), saw(Wave::Saw), lfo(Wave::Sine);
    OnePoleLowpass lp;
    return Render(seconds, [&](double t) {
        const double f = Glide(t, seconds * 0.9, f0, f1) * (1.0 + wobble_depth * lfo.Next(wobble_hz));
        const double v = 0.6 * sq.Next(f) + 0.4 * saw.Next(f * 1.5);
        return lp.Next(v, 6000.0) * Hit(t, 0.002, tau);
    });
}

// The saucers' shot: a wobbling, falling laser tone.
Sound UfoFire() { return OneShot(Zap(0.25, 1600.0, 260.0, 55.0, 0.12, 0.09)); }

// Pickup: a fast rising run of bell tones.
Sound Powerup() {
    const double notes[] = {880.0, 1108.73, 1318.51, 1760.0, 2217.46};
    Buffer out;
    for (int i = 0; i < 5; ++i) MixInto(out, Bell(notes[i], 0.6 - 0.05 * i, 0.2), 0.05 * i, 1.0);
    out.resize(Samples(0.6));
    return OneShot(std::move(out), 0.001, 0.06);
}

// A shot bouncing off the shield: a metallic ring-modulated ping and a small click.
Sound ShieldHit() {
    Rng rng(0x5A56'0003);
    Osc a, b, c;
    Biquad bp(Biquad::Mode::Bandpass);
    Buffer out = Render(0.4, [&](double t) {
        const double f = Glide(t, 0.3, 1300.0, 1120.0);
        const double ring = a.Next(f) * b.Next(f * 1.43);
        const double ping = c.Next(2.0 * f);
        const double click = bp.Next(rng.Bipolar(), 4000.0, 1.5) * Decay(t, 0.004);
        return (0.7 * ring + 0.4 * ping) * Hit(t, 0.001, 0.08) + 1.5 * click;
    });
    return OneShot(std::move(out), 0.0005, 0.04);
}

// Engine thrust: a low, fluttering noise rumble with soft ends (it is restarted while held).
Sound Thrust() {
    Rng rng(0x5A56'0004);
    Biquad lp(Biquad::Mode::Lowpass);
    OnePoleLowpass body, flutter, soften;
    const Shape level{{0.0, 0.0}, {0.04, 1.0}, {0.34, 1.0}, {0.42, 0.0}};
    Buffer out = Render(0.42, [&](double t) {
        const double n = rng.Bipolar();
        const double rumble = soften.Next(lp.Next(n, 420.0, 0.9), 1200.0) + 2.0 * body.Next(n, 90.0);
        const double wobble = 0.75 + 0.25 * std::clamp(flutter.Next(rng.Bipolar(), 25.0) * 8.0, -1.0, 1.0);
        return rumble * wobble * level(t);
    });
    return OneShot(std::move(out), 0.01, 0.02);
}

// The player's laser: a short, bright downward chirp.
Sound PlayerShoot() { return OneShot(Zap(0.18, 2400.0, 520.0, 0.0, 0.0, 0.06), 0.001, 0.02); }

// Saucer hum: a warbling siren tone. One second long; the carrier, its warble and the tremolo
// all complete whole cycles in that time, so the end runs straight into the start. The file
// starts where the siren is at its lowest pitch, where the wave is gentlest and the codec's
// edges disturb it least.
Sound SaucerLoop() {
    const size_t n = kRate;  // 1 s
    constexpr double kCarrier = 600.0, kWarbleHz = 6.0, kWarbleDepth = 150.0, kTremoloHz = 12.0;
    Buffer out(n);
    const double start = 0.75 / kWarbleHz;  // the warble's low point
    for (size_t i = 0; i < n; ++i) {
        const double t = Time(i) + start;
        // Phase of a carrier whose frequency swings sinusoidally, integrated exactly.
        const double cycles =
            kCarrier * t + kWarbleDepth / (kTwoPi * kWarbleHz) * (1.0 - std::cos(kTwoPi * kWarbleHz * t));
        const double ph = kTwoPi * cycles;
        const double tone = std::sin(ph) + 0.35 * std::sin(2 * ph) + 0.18 * std::sin(3 * ph) + 0.08 * std::sin(5 * ph);
        const double tremolo = 0.85 + 0.15 * std::sin(kTwoPi * kTremoloHz * t);
        out[i] = static_cast<float>(tone * tremolo);
    }
    return Loop(std::move(out));
}

// Mothership throb: a low buzzing drone pulsing twice a second, with a breath of rumble.
// Two seconds long; every frequency is a multiple of 0.5 Hz and the noise is a periodic table.
// The file starts and ends in the quiet between two pulses, where the codec's edges matter least.
Sound MotherLoop() {
    Rng rng(0x5A56'0005);
    const size_t n = 2 * kRate;
    Biquad lp(Biquad::Mode::Lowpass);
    const Buffer rumble = CircularFilter(Noise(n, rng), [&](double x) { return lp.Next(x, 180.0, 0.7); });
    const double rumble_level = 0.6 / std::max(1e-9, Peak(rumble));
    Buffer out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = Time(i) + 0.25;  // start in the quiet between two pulses
        double drone = 0.0;
        for (int k = 1; k <= 12; ++k) {
            drone += std::sin(kTwoPi * 55.0 * k * t) / k;
            drone += 0.7 * std::sin(kTwoPi * 55.5 * k * t + 1.0) / k;
        }
        drone += 0.8 * std::sin(kTwoPi * 27.5 * t);
        const double pulse = 0.5 + 0.5 * std::cos(kTwoPi * 2.0 * t);
        const double throb = 0.35 + 0.65 * pulse * pulse;
        out[i] = static_cast<float>((0.45 * drone + rumble_level * rumble[i]) * throb);
    }
    return Loop(std::move(out));
}

// ---- Asteroid explosions, six characters --------------------------------------------------

// A deep, round boom.
Sound ExpBoom() {
    Rng rng(0x5A56'0101);
    Buffer out = FallingNoise(rng, 1.1, 1400.0, 90.0, 0.9);
    for (size_t i = 0; i < out.size(); ++i) out[i] *= static_cast<float>(Hit(Time(i), 0.003, 0.28));
    MixInto(out, Thump(0.6, 85.0, 30.0, 0.4, 0.16), 0.0, 0.7);
    return OneShot(std::move(out), 0.001, 0.08);
}

// A crackling break-up: a shower of tiny sharp bursts over a hissing body.
Sound ExpCrackle() {
    Rng rng(0x5A56'0102);
    Biquad bp(Biquad::Mode::Bandpass);
    Buffer out = Render(0.8, [&](double t) { return 2.5 * bp.Next(rng.Bipolar(), 1500.0, 0.9) * Hit(t, 0.002, 0.15); });
    for (int i = 0; i < 70; ++i) {
        const double u = rng.Uniform();
        const double at = 0.6 * u * u;
        const double level = rng.Range(0.4, 1.0) * (1.0 - u);
        Buffer pop = Render(0.012, [&](double t) { return level * rng.Bipolar() * Decay(t, 0.002); });
        MixInto(out, pop, at, 1.0);
    }
    out.resize(Samples(0.8));
    return OneShot(std::move(out), 0.001, 0.05);
}

// A bright bang: a hissy burst whose band sweeps down.
Sound ExpBang() {
    Rng rng(0x5A56'0103);
    Biquad bp(Biquad::Mode::Bandpass);
    Biquad hp(Biquad::Mode::Highpass);
    Buffer out = Render(0.65, [&](double t) {
        const double n = rng.Bipolar();
        const double v = bp.Next(n, Glide(t, 0.5, 4500.0, 500.0), 1.2) + 0.3 * hp.Next(n, 3000.0, 0.7) * Decay(t, 0.03);
        return v * Hit(t, 0.001, 0.13);
    });
    return OneShot(std::move(out), 0.0005, 0.05);
}

// A gritty retro crunch: coarse noise held at a falling rate and cut to a few levels.
Sound ExpCrunch() {
    Rng rng(0x5A56'0104);
    double held = 0.0, clock = 1.0;
    OnePoleLowpass lp;
    Buffer out = Render(0.9, [&](double t) {
        clock += Glide(t, 0.8, 7000.0, 700.0) / kRate;
        if (clock >= 1.0) {
            clock -= std::floor(clock);
            held = std::round(rng.Bipolar() * 7.0) / 7.0;
        }
        return lp.Next(held, 9000.0) * Hit(t, 0.002, 0.22);
    });
    return OneShot(std::move(out), 0.001, 0.06);
}

// A double blast rolling into a long rumble.
Sound ExpRumble() {
    Rng rng(0x5A56'0105);
    Buffer out;
    for (double at : {0.0, 0.17}) {
        Buffer blast = FallingNoise(rng, 0.5, 2200.0, 300.0, 0.3);
        for (size_t i = 0; i < blast.size(); ++i) blast[i] *= static_cast<float>(Hit(Time(i), 0.002, 0.07));
        MixInto(out, blast, at, at == 0.0 ? 1.0 : 0.8);
    }
    Buffer tail = FallingNoise(rng, 1.2, 500.0, 80.0, 1.0);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] *= static_cast<float>(Hit(Time(i), 0.05, 0.35));
    MixInto(out, tail, 0.0, 1.2);
    out.resize(Samples(1.2));
    return OneShot(std::move(out), 0.001, 0.1);
}

// A hollow pop: a click and a resonant, tonal body that sinks in pitch.
Sound ExpPop() {
    Rng rng(0x5A56'0106);
    Biquad bp(Biquad::Mode::Bandpass);
    Buffer out = Render(0.7, [&](double t) {
        const double body = bp.Next(rng.Bipolar(), Glide(t, 0.5, 320.0, 110.0), 6.0) * Hit(t, 0.003, 0.14);
        const double click = rng.Bipolar() * Decay(t, 0.003);
        return 3.0 * body + 0.5 * click;
    });
    return OneShot(std::move(out), 0.0005, 0.06);
}

// ---- Saucers, mothership and menus ---------------------------------------------------------

// A saucer going down: its siren sags and fades into an explosion.
Buffer DyingSiren(double seconds, double f0, double f1, double warble_hz, double tau) {
    Osc tone(Wave::Triangle), lfo(Wave::Sine);
    return Render(seconds, [&](double t) {
        const double centre = Glide(t, seconds * 0.8, f0, f1);
        return tone.Next(centre * (1.0 + 0.2 * lfo.Next(warble_hz))) * Hit(t, 0.003, tau);
    });
}

Sound BigSaucerDie() {
    Rng rng(0x5A56'0201);
    Buffer out = DyingSiren(1.3, 700.0, 110.0, 10.0, 0.4);
    Buffer blast = FallingNoise(rng, 1.3, 2500.0, 150.0, 1.0);
    for (size_t i = 0; i < blast.size(); ++i) blast[i] *= static_cast<float>(Hit(Time(i), 0.003, 0.25));
    MixInto(out, blast, 0.0, 1.4);
    return OneShot(std::move(out), 0.001, 0.08);
}

Sound SmallSaucerDie() {
    Rng rng(0x5A56'0202);
    Buffer out = DyingSiren(0.9, 1500.0, 300.0, 16.0, 0.22);
    Biquad hp(Biquad::Mode::Highpass);
    Buffer burst = Render(0.9, [&](double t) { return hp.Next(rng.Bipolar(), 900.0, 0.7) * Hit(t, 0.001, 0.09); });
    MixInto(out, burst, 0.0, 1.0);
    return OneShot(std::move(out), 0.001, 0.06);
}

// A sentry popping (also the menu's select sound): a quick falling zap and a puff of noise.
Sound SentryDie() {
    Rng rng(0x5A56'0203);
    Buffer out = Zap(0.45, 950.0, 90.0, 0.0, 0.0, 0.12);
    Biquad bp(Biquad::Mode::Bandpass);
    Buffer puff = Render(0.3, [&](double t) { return bp.Next(rng.Bipolar(), 2000.0, 1.0) * Hit(t, 0.001, 0.05); });
    MixInto(out, puff, 0.0, 1.6);
    return OneShot(std::move(out), 0.0005, 0.04);
}

// The mothership destroyed: a chain of blasts while its drone winds down, then a long rumble.
Sound MothershipDie() {
    Rng rng(0x5A56'0204);
    constexpr double kLength = 2.0;
    Buffer out;
    const double blasts[][2] = {{0.0, 1.0}, {0.22, 0.8}, {0.5, 0.9}, {0.85, 0.7}};
    for (const auto& b : blasts) {
        Buffer blast = FallingNoise(rng, 0.9, 3000.0, 200.0, 0.6);
        for (size_t i = 0; i < blast.size(); ++i) blast[i] *= static_cast<float>(Hit(Time(i), 0.002, 0.14));
        MixInto(out, blast, b[0], b[1]);
    }
    Osc drone(Wave::Saw);
    OnePoleLowpass dlp;
    const Shape drone_level{{0, 0.5}, {1.2, 0.4}, {kLength, 0}};
    Buffer wind_down = Render(kLength, [&](double t) {
        return dlp.Next(drone.Next(Glide(t, 1.6, 60.0, 18.0)), 400.0) * drone_level(t);
    });
    MixInto(out, wind_down, 0.0, 0.6);
    Buffer rumble = FallingNoise(rng, kLength, 700.0, 60.0, 1.8);
    for (size_t i = 0; i < rumble.size(); ++i) rumble[i] *= static_cast<float>(Hit(Time(i), 0.1, 0.6));
    MixInto(out, rumble, 0.0, 1.5);
    MixInto(out, Thump(0.9, 90.0, 28.0, 0.6, 0.25), 0.0, 0.8);
    out.resize(Samples(kLength));
    for (float& s : out) s = static_cast<float>(SoftClip(1.3 * s));
    return OneShot(std::move(out), 0.001, 0.15);
}

// Start of a game: a rising sweep of detuned saws through an opening filter, landing on a chord.
Sound LevelStart() {
    constexpr double kRise = 0.7;
    Osc saws[3] = {Osc(Wave::Saw), Osc(Wave::Saw, 0.3), Osc(Wave::Saw, 0.6)};
    Biquad lp(Biquad::Mode::Lowpass);
    const Shape swell{{0, 0}, {0.05, 0.6}, {kRise, 1.0}};
    Buffer out = Render(1.3, [&](double t) {
        const double f = Glide(t, kRise, 110.0, 440.0);
        const double v = saws[0].Next(f) + saws[1].Next(f * 1.006) + saws[2].Next(f * 0.994);
        const double level = swell(t) * (t < kRise ? 1.0 : Decay(t - kRise, 0.25));
        return lp.Next(v, Glide(t, kRise, 250.0, 5000.0), 2.0) * level / 3.0;
    });
    const double chord[] = {440.0, 554.37, 659.26, 880.0};
    for (double f : chord) MixInto(out, Chip(f, 0.6, 0.22), kRise, 0.3);
    out.resize(Samples(1.3));
    return OneShot(std::move(out), 0.005, 0.08);
}

// A whoosh: noise through a band that slides from f0 to f1, swelling and fading away.
Buffer Whoosh(Rng& rng, double seconds, double f0, double f1, double q, double swell_at) {
    Biquad bp(Biquad::Mode::Bandpass);
    return Render(seconds, [&](double t) {
        const double x = t < swell_at ? t / swell_at : 1.0 - (t - swell_at) / (seconds - swell_at);
        const double level = std::sin(0.5 * kPi * std::clamp(x, 0.0, 1.0));
        return bp.Next(rng.Bipolar(), Glide(t, seconds, f0, f1), q) * level * level;
    });
}

Sound Slide1() {
    Rng rng(0x5A56'0301);
    return OneShot(Whoosh(rng, 0.7, 350.0, 4000.0, 2.0, 0.45), 0.005, 0.02);
}

// The second slide falls instead, and the logo lands with a soft thud.
Sound Slide2() {
    Rng rng(0x5A56'0302);
    Buffer out = Whoosh(rng, 0.6, 3000.0, 280.0, 2.5, 0.35);
    MixInto(out, Thump(0.25, 140.0, 60.0, 0.15, 0.06), 0.42, 0.35);
    out.resize(Samples(0.6));
    return OneShot(std::move(out), 0.005, 0.03);
}

}  // namespace

std::vector<Asset> MakeSounds() {
    const std::pair<const char*, Sound (*)()> table[] = {
        {"BonusShip.ogg", BonusShip},
        {"DingSND.ogg", Ding},
        {"Explosion1.ogg", ShipExplosion},
        {"Glass1SND.ogg", Glass},
        {"UfoFire.ogg", UfoFire},
        {"PowerupSND.ogg", Powerup},
        {"ShieldHit.ogg", ShieldHit},
        {"player_thrust.ogg", Thrust},
        {"player_shoot.ogg", PlayerShoot},
        {"SaucerSND-loop.ogg", SaucerLoop},
        {"MotherSND-loop.ogg", MotherLoop},
        {"exp1.ogg", ExpBoom},
        {"exp2.ogg", ExpCrackle},
        {"exp3.ogg", ExpBang},
        {"exp4.ogg", ExpCrunch},
        {"exp5.ogg", ExpRumble},
        {"exp6.ogg", ExpPop},
        {"ufodie1.ogg", BigSaucerDie},
        {"ufodie2.ogg", SmallSaucerDie},
        {"MotherSentryDie.ogg", SentryDie},
        {"MothershipDie.ogg", MothershipDie},
        {"LevelStart.ogg", LevelStart},
        {"slide1.ogg", Slide1},
        {"slide2.ogg", Slide2},
    };
    std::vector<Asset> out;
    for (const auto& [file, make] : table) out.push_back({file, EncodeOgg(make())});
    return out;
}

}  // namespace gen
