// The whole mix against a plain mixer written here from the engine's rules,
// sample by sample: each voice is one linear interpolation of its whole
// source (20-bit fixed-point positions, the frame before the first silent),
// times a gain that ramps from the last block's to this block's across the
// block, summed in slot order, then the round-off clipper. Many voices whose
// volumes and pans change every block, device rates of 44100, 48000, 32000
// and 11025 Hz, sources at other rates and at the device's, mono and stereo,
// looping and not, device blocks of many lengths: the engine's output must be
// equal to the reference's, exactly.
#include "audio/murmel.h"
#include "test_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace Murmel;

namespace {
// Samples in -0.6 .. 0.6 with no pattern an optimisation could get right by accident.
float sample(uint32_t aVoice, uint32_t aFrame, uint32_t aChannel) {
    const uint32_t h = (aFrame * 2654435761u) ^ (aVoice * 40503u + aChannel * 9176u);
    return static_cast<float>((h >> 11) % 4096) / 3413.0f - 0.6f;
}

struct VoiceSpec {
    uint32_t channels;
    float rate;      // the source's frames per second
    uint32_t frames; // its length when looping; otherwise it never ends
    bool looping;
};

// The reference's view of one voice.
struct RefVoice {
    VoiceSpec spec;
    uint32_t index;      // whose samples
    uint32_t step = 0;   // fixed-point source frames per output frame
    uint64_t position = 0; // fixed-point position of the next output frame
    float gain[2] = {};    // the pan's gains
    float applied[2] = {}; // the gains reached at the end of the last block
    float volume = 0;
    uint64_t origin = 0;   // the source frame the current run started from (0, or a seek's)

    // Source frame origin + q of channel c as the engine's blocks hold it:
    // the frame before the run is silent (a cleared block); a looping source
    // repeats from its start.
    float at(int64_t q, uint32_t c) const {
        if (q < 0) return 0.0f;
        const uint64_t n = origin + static_cast<uint64_t>(q);
        const auto frame = static_cast<uint32_t>(spec.looping ? n % spec.frames : n);
        return sample(index, frame, spec.channels == 2 ? c : 0);
    }

    // Adds this voice's next `frames` output frames onto the bus (planar,
    // `frames` a side): one linear interpolation of the source, times a gain
    // that ramps from the last block's to this block's; then moves on.
    void mixInto(std::vector<float> &aBus, uint32_t aFrames) {
        float start[2], target[2], ramp[2];
        for (int c = 0; c < 2; ++c) {
            start[c] = applied[c];
            target[c] = gain[c] * volume;
            ramp[c] = (target[c] - start[c]) / static_cast<float>(aFrames);
        }
        for (uint32_t j = 0; j < aFrames; ++j, position += step) {
            const auto q = static_cast<int64_t>(position >> 20);
            const auto f = static_cast<float>(position & 0xFFFFF);
            for (uint32_t c = 0; c < 2; ++c) {
                const float s2 = at(q, c), s1 = at(q - 1, c);
                const float out = (s2 - s1) * f * (1.0f / 1048576.0f) + s1;
                aBus[c * aFrames + j] += out * (static_cast<float>(j + 1) * ramp[c] + start[c]);
            }
        }
        applied[0] = target[0];
        applied[1] = target[1];
    }
};

void panGains(float aPan, float aGain[2]) {
    const double angle = static_cast<double>(aPan + 1.0f) * 3.14159265359 * 0.25;
    aGain[0] = static_cast<float>(std::cos(angle));
    aGain[1] = static_cast<float>(std::sin(angle));
}

float clip(float x) {
    float y = 0.87f * x - 0.1f * (x * x * x);
    if (x <= -1.65f) y = -0.9862875f;
    if (x >= 1.65f) y = 0.9862875f;
    if (x != x) y = 0.0f;
    return y * 0.95f;
}

// Block b's volume and pan of voice v.
float volumeAt(uint32_t v, uint32_t b) { return 0.05f + 0.03f * static_cast<float>((v * 7 + b * 3) % 11); }
float panAt(uint32_t v, uint32_t b) { return -1.0f + static_cast<float>((v * 5 + b) % 9) * 0.25f; }

// Block b's gains of voice v on each side, set on the voice directly where
// a test needs gains no pan gives (one side held while the other changes).
using SideGains = void (*)(uint32_t v, uint32_t b, float aGain[2]);

// aVolumeEvery: new volumes and pans before every block (1), or every
// aVolumeEvery-th, the gains held in between. aSides: the gains of each
// side instead of the pan's, at a volume of 0.5 throughout.
void expectSameMix(uint32_t aRate, const std::vector<VoiceSpec> &aVoices, const std::vector<uint32_t> &aBlocks,
                   uint32_t aVolumeEvery = 1, SideGains aSides = nullptr) {
    const auto volume = [aSides](uint32_t v, uint32_t b) { return aSides ? 0.5f : volumeAt(v, b); };
    auto engine = offlineEngine(aRate);
    std::vector<std::unique_ptr<TestSource>> sources;
    std::vector<VoiceHandle> handles;
    std::vector<RefVoice> ref;
    for (uint32_t v = 0; v < aVoices.size(); ++v) {
        const VoiceSpec &spec = aVoices[v];
        auto source = std::make_unique<TestSource>(spec.channels, spec.rate);
        source->value = [v, channels = spec.channels](uint32_t i, uint32_t k) { return sample(v, i, channels == 2 ? k : 0); };
        if (spec.looping) {
            source->frames = spec.frames;
            source->mSourceFlags = FLAG_LOOPING;
        }
        handles.push_back(engine->play(*source, volume(v, 0), panAt(v, 0)));
        sources.push_back(std::move(source));
        RefVoice r{spec, v};
        r.step = static_cast<uint32_t>(std::floor(static_cast<double>(spec.rate / static_cast<float>(aRate)) * 1048576.0));
        r.volume = volume(v, 0);
        panGains(panAt(v, 0), r.gain);
        if (aSides) {
            AudioSourceInstance *voice = engine->mVoices[engine->voiceFromHandle(handles.back())];
            aSides(v, 0, r.gain);
            std::copy(r.gain, r.gain + 2, voice->mSpeakerGain);
            for (int c = 0; c < 2; ++c) voice->mAppliedGain[c] = r.gain[c] * r.volume;
        }
        for (int c = 0; c < 2; ++c) r.applied[c] = r.gain[c] * r.volume; // the first block starts at its level
        ref.push_back(r);
    }
    uint64_t done = 0;
    for (uint32_t b = 0; b < aBlocks.size(); ++b) {
        const uint32_t frames = aBlocks[b], stride = (frames + 15) & ~15u;
        if (b > 0 && b % aVolumeEvery == 0) { // the show's way: new volumes (and here pans) before every block
            for (uint32_t v = 0; v < ref.size(); ++v) {
                engine->setVolume(handles[v], volume(v, b));
                engine->lockMixer();
                const auto slot = static_cast<uint32_t>(engine->voiceFromHandle(handles[v]));
                engine->applyVoicePan(slot, panAt(v, b));
                ref[v].volume = volume(v, b);
                panGains(panAt(v, b), ref[v].gain);
                if (aSides) {
                    aSides(v, b, ref[v].gain);
                    std::copy(ref[v].gain, ref[v].gain + 2, engine->mVoices[slot]->mSpeakerGain);
                }
                engine->unlockMixer();
            }
        }
        ASSERT_EQ(engine->mixBlock(frames, stride), frames);

        std::vector<float> bus(2 * static_cast<size_t>(frames), 0.0f);
        for (RefVoice &r : ref) r.mixInto(bus, frames);
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t j = 0; j < frames; ++j) {
                const float expected = clip(bus[c * frames + j]);
                const float got = engine->mMixScratch.data[c * stride + j];
                ASSERT_EQ(got, expected) << aRate << " Hz, block " << b << " (" << frames << " frames, output frame "
                                         << done + j << "), channel " << c;
            }
        done += frames;
    }
    EXPECT_GT(done, 250000u);
}

// The device blocks: the demo's 2048, a video frame's 735 and 800, and odd
// lengths that leave blocks unaligned to four frames.
std::vector<uint32_t> deviceBlocks() {
    const uint32_t pattern[] = {2048, 735, 1, 333, 2048, 800, 15, 4096, 1023, 2, 2048, 517};
    std::vector<uint32_t> blocks;
    for (int round = 0; round < 20; ++round)
        for (uint32_t n : pattern) blocks.push_back(n);
    return blocks;
}

// Twelve voices: mono and stereo, at the device's rate and at others, some
// looping over lengths that are not a multiple of the 512-frame block.
std::vector<VoiceSpec> manyVoices(uint32_t aRate) {
    const auto same = static_cast<float>(aRate);
    return {{2, 44100, 0, false}, {1, 44100, 0, false}, {2, same, 0, false},   {1, same, 0, false},
            {2, 44100, 3001, true}, {1, 22050, 1777, true}, {2, 48000, 0, false}, {1, 11025, 0, false},
            {2, 96000, 5000, true}, {2, same, 2049, true},  {1, 32000, 0, false}, {2, 8000, 700, true}};
}

TEST(ReferenceMix, EqualsThePlainMixerAtEveryRate) {
    for (const uint32_t rate : {44100u, 48000u, 32000u, 11025u}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        expectSameMix(rate, manyVoices(rate), deviceBlocks());
        if (HasFatalFailure()) return;
    }
}

// The mixer's lanes, eight (AVX2) and four, each against the plain mixer,
// with gains that change every block and gains held for blocks at a time;
// whichever the processor would choose, both are tried where they can run.
// Runs aCheck(lanes) with the mixer on four lanes and on eight (AVX2), where
// the processor has them, and restores the mixer's own choice; stops at the
// first fatal failure.
template <class Check> void onBothLaneWidths(Check aCheck) {
    const int chosen = mixerLanes();
    for (const int lanes : {4, 8}) {
        if (!setMixerLanes(lanes)) {
            std::printf("note: no AVX2 on this processor: the eight-lane path is not tried\n");
            continue;
        }
        aCheck(lanes);
        if (::testing::Test::HasFatalFailure()) break;
    }
    setMixerLanes(chosen);
}

TEST(ReferenceMix, BothLaneWidthsAndHeldGainsEqualThePlainMixer) {
    onBothLaneWidths([](int lanes) {
        for (const uint32_t rate : {44100u, 48000u, 32000u}) // same rate, up- and down-sampled sources
            for (const uint32_t every : {1u, 3u}) {
                SCOPED_TRACE(std::to_string(lanes) + " lanes, " + std::to_string(rate) + " Hz, volumes every " +
                             std::to_string(every) + " blocks");
                expectSameMix(rate, manyVoices(rate), deviceBlocks(), every);
                if (HasFatalFailure()) return;
            }
    });
}

// A voice whose gain changes on one side while the other side holds, as a
// voice panned hard to one side that fades: the even voices hold their left
// gain and change their right, the odd ones the other way round, at one
// volume throughout (so a held side's gain is held exactly). Both lane
// widths, at the device's rate and resampled.
void oneSideChanges(uint32_t v, uint32_t b, float aGain[2]) {
    const uint32_t changing = v % 2 == 0 ? 1 : 0;
    aGain[1 - changing] = 0.3f + 0.1f * static_cast<float>(v % 3);
    aGain[changing] = 0.1f + 0.05f * static_cast<float>((v + b) % 7);
}

TEST(ReferenceMix, OneSideChangingWhileTheOtherHoldsOnBothLaneWidths) {
    onBothLaneWidths([](int lanes) {
        for (const uint32_t rate : {44100u, 48000u}) {
            SCOPED_TRACE(std::to_string(lanes) + " lanes, " + std::to_string(rate) + " Hz");
            expectSameMix(rate, manyVoices(rate), deviceBlocks(), 1, oneSideChanges);
            if (HasFatalFailure()) return;
        }
    });
}

// One voice alone, mono and stereo, at ratio 1 and not: the four-frame groups
// and the frames left over, with nothing else on the bus to hide an error.
TEST(ReferenceMix, EachKindOfVoiceAlone) {
    for (const VoiceSpec &spec : {VoiceSpec{1, 44100, 0, false}, VoiceSpec{2, 44100, 0, false},
                                  VoiceSpec{1, 44100, 1001, true}, VoiceSpec{2, 44100, 1001, true}})
        for (const uint32_t rate : {44100u, 48000u}) {
            SCOPED_TRACE(std::to_string(spec.channels) + " channels at " + std::to_string(rate) + " Hz");
            expectSameMix(rate, {spec}, deviceBlocks());
            if (HasFatalFailure()) return;
        }
}
} // namespace

// ---- voices changed in place: pause, seek, speed, stop ----
//
// The same plain mixer, with voices that are paused and resumed, seeked,
// sped up and slowed down, and stopped between blocks, and with more voices
// than are mixed (17: the quietest is left out, a different one each block).
// A paused or left-out voice neither sounds nor advances, and on its return
// goes on from its first unplayed frame; a seek starts from silence at its
// frame; a speed change takes effect at the next block, with no phase lost.
namespace {
// A test source whose seek lands on its frame at once, as a file's does.
struct SeekingSource : TestSource {
    using TestSource::TestSource;
    AudioSourceInstance *makeInstance() override {
        struct Instance : TestInstance {
            using TestInstance::TestInstance;
            Result seekTo(double aSeconds, float *, uint32_t) override {
                position = static_cast<uint32_t>(std::floor(static_cast<double>(mSourceRate) * aSeconds));
                mStreamSeconds = aSeconds;
                return ResultOk;
            }
        };
        return new Instance(this);
    }
};

enum class Op { Pause, Resume, Seek, Speed, Stop };
struct Change {
    uint32_t block, voice;
    Op op;
    double value = 0; // seconds for Seek, the speed for Speed
};

// Distinct in every block for up to 17 voices: which are the loudest is never a tie.
float distinctVolume(uint32_t v, uint32_t b) { return 0.01f * static_cast<float>(1 + (v * 7 + b * 3) % 17); }

struct Playing : RefVoice {
    bool paused = false, stopped = false;
    float sourceRate = 0;
};

void expectSameMixWithChanges(uint32_t aRate, uint32_t aVoices, const std::vector<uint32_t> &aBlocks,
                              const std::vector<Change> &aChanges) {
    auto engine = offlineEngine(aRate);
    std::vector<std::unique_ptr<SeekingSource>> sources;
    std::vector<VoiceHandle> handles;
    std::vector<Playing> ref;
    auto stepOf = [&](float aPlayRate) {
        return static_cast<uint32_t>(std::floor(static_cast<double>(aPlayRate / static_cast<float>(aRate)) * 1048576.0));
    };
    for (uint32_t v = 0; v < aVoices; ++v) {
        const VoiceSpec spec{1 + v % 2, v % 3 == 2 ? 32000.0f : 44100.0f, v % 4 == 3 ? 3001u : 0u, v % 4 == 3};
        auto source = std::make_unique<SeekingSource>(spec.channels, spec.rate);
        source->value = [v, channels = spec.channels](uint32_t i, uint32_t k) { return sample(v, i, channels == 2 ? k : 0); };
        if (spec.looping) {
            source->frames = spec.frames;
            source->mSourceFlags = FLAG_LOOPING;
        }
        handles.push_back(engine->play(*source, distinctVolume(v, 0), panAt(v, 0)));
        sources.push_back(std::move(source));
        Playing r{};
        r.spec = spec;
        r.index = v;
        r.sourceRate = spec.rate;
        r.step = stepOf(spec.rate);
        r.volume = distinctVolume(v, 0);
        panGains(panAt(v, 0), r.gain);
        for (int c = 0; c < 2; ++c) r.applied[c] = r.gain[c] * r.volume;
        ref.push_back(r);
    }
    uint64_t done = 0;
    for (uint32_t b = 0; b < aBlocks.size(); ++b) {
        for (const Change &change : aChanges) {
            if (change.block != b || change.voice >= aVoices) continue;
            Playing &r = ref[change.voice];
            const VoiceHandle h = handles[change.voice];
            switch (change.op) {
            case Op::Pause: ASSERT_EQ(engine->setPause(h, true), ResultOk); r.paused = true; break;
            case Op::Resume: ASSERT_EQ(engine->setPause(h, false), ResultOk); r.paused = false; break;
            case Op::Seek:
                ASSERT_EQ(engine->seek(h, change.value), ResultOk);
                r.origin = static_cast<uint64_t>(std::floor(static_cast<double>(r.sourceRate) * change.value));
                if (r.spec.looping && r.origin >= r.spec.frames) r.origin = 0; // past the end: the loop starts over
                r.position = 0;
                break;
            case Op::Speed: {
                engine->lockMixer();
                ASSERT_EQ(engine->applyVoiceSpeed(static_cast<uint32_t>(engine->voiceFromHandle(h)),
                                                  static_cast<float>(change.value)), ResultOk);
                engine->unlockMixer();
                r.step = stepOf(r.sourceRate * static_cast<float>(change.value));
                break;
            }
            case Op::Stop: sources[change.voice]->stopInstances(); r.stopped = true; break;
            }
        }
        const uint32_t frames = aBlocks[b], stride = (frames + 15) & ~15u;
        for (uint32_t v = 0; b > 0 && v < aVoices; ++v) { // new volumes before every block
            if (ref[v].stopped) continue;
            engine->setVolume(handles[v], distinctVolume(v, b));
            ref[v].volume = distinctVolume(v, b);
            if (ref[v].paused) // a paused voice takes its new level at once: no ramp on resuming
                for (int c = 0; c < 2; ++c) ref[v].applied[c] = ref[v].gain[c] * ref[v].volume;
        }
        ASSERT_EQ(engine->mixBlock(frames, stride), frames);

        // Which voices were mixed, in the engine's order (it sums in that
        // order); they must be the loudest 16 of those that play.
        std::vector<uint32_t> mixed(engine->mActiveList, engine->mActiveList + engine->mActiveCount);
        std::vector<uint32_t> playing;
        for (uint32_t v = 0; v < aVoices; ++v)
            if (!ref[v].paused && !ref[v].stopped) playing.push_back(v);
        std::sort(playing.begin(), playing.end(), [&](uint32_t x, uint32_t y) { return ref[x].volume > ref[y].volume; });
        playing.resize(std::min<size_t>(playing.size(), MAX_ACTIVE_VOICES));
        ASSERT_EQ(std::set<uint32_t>(mixed.begin(), mixed.end()), std::set<uint32_t>(playing.begin(), playing.end()))
            << "block " << b;

        std::vector<float> bus(2 * static_cast<size_t>(frames), 0.0f);
        for (const uint32_t v : mixed) ref[v].mixInto(bus, frames);
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t j = 0; j < frames; ++j)
                ASSERT_EQ(engine->mMixScratch.data[c * stride + j], clip(bus[c * frames + j]))
                    << aRate << " Hz, block " << b << " (" << frames << " frames, output frame " << done + j
                    << "), channel " << c;
        done += frames;
    }
}

// Every kind of change, on every voice in turn, at blocks where the voice is
// part-way through a source block.
std::vector<Change> changesFor(uint32_t aVoices) {
    std::vector<Change> changes;
    for (uint32_t v = 0; v < aVoices; ++v) {
        const uint32_t b = 2 + (v * 5) % 11;
        changes.push_back({b, v, Op::Pause});
        changes.push_back({b + 3, v, Op::Resume});
        changes.push_back({b + 6, v, Op::Seek, 0.37 + 0.01 * v});
        changes.push_back({b + 8, v, Op::Speed, 1.5});
        changes.push_back({b + 11, v, Op::Pause});
        changes.push_back({b + 12, v, Op::Seek, 0.05});
        changes.push_back({b + 14, v, Op::Resume});
        changes.push_back({b + 16, v, Op::Speed, 0.75});
        changes.push_back({b + 19, v, Op::Seek, 2.0}); // forward, while playing
        if (v % 3 == 1) changes.push_back({b + 22, v, Op::Stop});
    }
    return changes;
}

TEST(ReferenceMix, PauseSeekSpeedAndStopWithOneThreeAndSeventeenVoices) {
    const std::vector<uint32_t> even128(60, 128), even2048(40, 2048);
    std::vector<uint32_t> uneven;
    for (int i = 0; i < 4; ++i)
        for (uint32_t n : {735u, 1u, 333u, 2048u, 15u, 1023u, 517u, 800u, 2u, 4096u}) uneven.push_back(n);
    for (const uint32_t voices : {1u, 3u, 17u})
        for (const uint32_t rate : {48000u, 44100u})
            for (const std::vector<uint32_t> *blocks : {&even128, &even2048, static_cast<const std::vector<uint32_t> *>(&uneven)}) {
                SCOPED_TRACE(std::to_string(voices) + " voices at " + std::to_string(rate) + " Hz, blocks of " +
                             std::to_string(blocks->front()));
                expectSameMixWithChanges(rate, voices, *blocks, changesFor(voices));
                if (HasFatalFailure()) return;
            }
}

// The case that showed the fault: three voices, the middle one heard,
// paused part-way through its block and resumed; it goes on from its first
// unplayed frame, not from silence.
TEST(ReferenceMix, AResumedVoiceGoesOnFromItsFirstUnplayedFrame) {
    const std::vector<uint32_t> blocks(30, 128);
    expectSameMixWithChanges(48000, 3, blocks, {{5, 1, Op::Pause}, {9, 1, Op::Resume}});
}
} // namespace

namespace {
// The show's own music, mixed as the show mixes it (both tracks looping,
// their volumes changed every block), is the same bit for bit on either
// lane width, at the demo's 44100 Hz and resampled at 48000 Hz.
TEST(ReferenceMix, TheShowsMusicIsTheSameOnBothLaneWidths) {
    const int chosen = mixerLanes();
    if (!setMixerLanes(8)) GTEST_SKIP() << "no AVX2 on this processor: only the four-lane path runs here";
    for (const uint32_t rate : {44100u, 48000u}) {
        std::vector<float> mixes[2];
        for (const int lanes : {4, 8}) {
            ASSERT_TRUE(setMixerLanes(lanes));
            auto engine = offlineEngine(rate);
            WavStream melo, space; // run from the repository root: the music is in assets/
            ASSERT_EQ(melo.loadFile("assets/vrom2022_melo.ogg"), ResultOk);
            ASSERT_EQ(space.loadFile("assets/vrom2022_space.ogg"), ResultOk);
            melo.mSourceFlags |= FLAG_LOOPING;
            space.mSourceFlags |= FLAG_LOOPING;
            const VoiceHandle a = engine->play(melo, 0.0f), b = engine->play(space, 0.0f);
            std::vector<float> &out = mixes[lanes == 8];
            for (uint32_t block = 0; block < 200; ++block) { // 9 s of 2048-frame blocks
                engine->setVolume(a, 0.9f * static_cast<float>(block % 50) / 50.0f);
                engine->setVolume(b, block % 3 == 0 ? 0.7f : 0.5f); // some blocks held, some ramped
                engine->mixBlock(2048, 2048);
                out.insert(out.end(), engine->mMixScratch.data, engine->mMixScratch.data + 2 * 2048);
            }
            melo.stopInstances();
            space.stopInstances();
        }
        EXPECT_EQ(std::memcmp(mixes[0].data(), mixes[1].data(), mixes[0].size() * sizeof(float)), 0)
            << rate << " Hz: the two lane widths mix the show's music differently";
    }
    setMixerLanes(chosen);
}
} // namespace
