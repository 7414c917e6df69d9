// Start-up cost of the sound catalogue: the embedded resources registered and all 24 sounds
// decoded, as start-up does before the first frame. Measured on the silent output and, when
// the mixer opens (SDL_AUDIODRIVER=dummy is enough), with the conversion into mixer chunks.
// The decoded sounds are freed after each round, outside the timing. Target: under 60 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "platform/platform.h"
#include "platform/resources.h"

namespace {


bool IsLoop(const char* path) { return std::string(path).find("-loop") != std::string::npos; }

void Free(plat::Sound* s) { plat::FreeSound(s); }

void DecodeCatalogue(benchmark::State& state) {
    std::vector<plat::Sound*> decoded;
    decoded.reserve(24);
    int failed = 0;
    double seconds_of_sound = 0.0;
    for (auto _ : state) {
        res::Clear();
        res::RegisterAll();
        for (const char* path : kSoundCatalogue) {
            const res::Blob b = res::Find(path);
            plat::Sound* s = b.size > 0 ? plat::LoadSound(b.data, b.size, IsLoop(path)) : nullptr;
            if (s)
                decoded.push_back(s);
            else
                ++failed;
        }
        state.PauseTiming();
        seconds_of_sound = 0.0;
        for (plat::Sound* s : decoded) {
            seconds_of_sound += plat::SoundSeconds(s);
            Free(s);
        }
        decoded.clear();
        state.ResumeTiming();
        if (failed > 0) break;
    }
    if (failed > 0) {
        state.SkipWithError("a catalogue sound did not decode");
        return;
    }
    state.SetItemsProcessed(state.iterations() * 24);
    state.counters["audio_s"] = seconds_of_sound;
}

void BM_SoundCatalogueSilentOutput(benchmark::State& state) {
    plat::UseHeadlessBackend();
    DecodeCatalogue(state);
}

void BM_SoundCatalogueMixer(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    plat::UseSdlBackend();
    if (plat::AudioSilent()) {
        state.SkipWithError("the mixer could not be opened");
    } else {
        DecodeCatalogue(state);
    }
    plat::Shutdown();
}

}  // namespace

BENCHMARK(BM_SoundCatalogueSilentOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundCatalogueMixer)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
