// The engine core: handles, slots, buffers, active voices, voice operations.
#include "audio/murmel.h"
#include "test_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace Murmel;

namespace {
TEST(Handles, PackSlotAndSerialAndResolveOnlyLiveVoices) {
    auto engine = offlineEngine();
    TestSource source;
    const VoiceHandle first = engine->play(source, 1.0f);
    EXPECT_EQ(first, 0x00000001u);
    for (int i = 0; i < 4; ++i) engine->play(source, 1.0f); // slots 1..4, serials 1..4
    engine->mNextPlaySerial = 3;
    EXPECT_EQ(engine->play(source, 1.0f), 0x00003006u); // slot 5, serial 3
    EXPECT_EQ(engine->voiceFromHandle(0x00003006u), 5);
    EXPECT_EQ(engine->voiceFromHandle(first), 0);
    EXPECT_EQ(engine->voiceFromHandle(0), -1);
    EXPECT_EQ(engine->voiceFromHandle(0x00001000u), -1); // low bits 0
    EXPECT_EQ(engine->voiceFromHandle(0xFFFFF001u), -1);
    EXPECT_EQ(engine->voiceFromHandle(0x00002001u), -1); // slot 0 has serial 0, not 2
    engine->lockMixer();
    engine->releaseVoice(0);
    engine->unlockMixer();
    EXPECT_EQ(engine->voiceFromHandle(first), -1); // stale
}

TEST(Handles, SerialsWrapAfter0xFFFFE) {
    auto engine = offlineEngine();
    TestSource source;
    engine->mNextPlaySerial = 0xFFFFE;
    const VoiceHandle h = engine->play(source, 1.0f);
    EXPECT_EQ(h >> 12, 0xFFFFEu);
    EXPECT_EQ(engine->mNextPlaySerial, 0u);
    EXPECT_EQ(engine->voiceFromHandle(h), 0);
}

TEST(Slots, FullTableStealsTheOldestUnprotectedVoice) {
    auto engine = offlineEngine();
    TestSource source;
    for (uint32_t i = 0; i < VOICE_COUNT; ++i) engine->play(source, 1.0f);
    EXPECT_EQ(engine->mVoiceHighWater, VOICE_COUNT);
    engine->mVoices[0]->mVoiceFlags |= FLAG_PROTECTED; // serial 0 is protected
    const VoiceHandle h = engine->play(source, 1.0f);
    EXPECT_EQ(h, (1u + 1) | (1024u << 12)); // slot 1 (serial 1, the oldest unprotected)
    EXPECT_EQ(TestSource::liveInstances.load(), static_cast<int>(VOICE_COUNT));
    // Ties on serials go to the lowest slot.
    engine->mVoices[7]->mPlaySerial = engine->mVoices[3]->mPlaySerial = 2;
    engine->mVoices[2]->mVoiceFlags |= FLAG_PROTECTED;
    EXPECT_EQ(engine->voiceFromHandle(engine->play(source, 1.0f)), 3);
}

TEST(Slots, AllProtectedGivesHandleZeroAndStopsNothing) {
    auto engine = offlineEngine();
    TestSource source;
    for (uint32_t i = 0; i < VOICE_COUNT; ++i) engine->play(source, 1.0f);
    for (AudioSourceInstance *v : engine->mVoices) v->mVoiceFlags |= FLAG_PROTECTED;
    const int before = TestSource::liveInstances;
    EXPECT_EQ(engine->play(source, 1.0f), 0u); // never 7, a handle that may name a voice
    EXPECT_EQ(TestSource::liveInstances.load(), before);
    for (AudioSourceInstance *v : engine->mVoices) ASSERT_NE(v, nullptr);
}

TEST(Slots, HighWaterFollowsTheTopSlotOneStepPerPlay) {
    auto engine = offlineEngine();
    TestSource source;
    for (int i = 0; i < 4; ++i) engine->play(source, 1.0f);
    engine->lockMixer();
    engine->releaseVoice(3);
    engine->releaseVoice(2);
    engine->unlockMixer();
    EXPECT_EQ(engine->mVoiceHighWater, 4u);
    engine->play(source, 1.0f); // lowers by one, then takes slot 2
    EXPECT_EQ(engine->mVoiceHighWater, 3u);
}

TEST(Buffers, ScratchSizeAndAlignment) {
    auto engine = offlineEngine(44100, 2048);
    EXPECT_EQ(engine->mScratchFrames, 4096u);
    engine->finishBackendSetup(44100, 5000, 1, 2);
    EXPECT_EQ(engine->mScratchFrames, 5008u);
    EXPECT_EQ(engine->mMixScratch.count, 5008u * 8);
    for (const float *p : {engine->mMixScratch.data, engine->mBusBuffer.data, engine->mResampleStorage.data})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(engine->mResampleBlocks[3] - engine->mResampleBlocks[2], 4096);
    EXPECT_EQ(engine->mPostClipScale, 0.95f);
    EXPECT_EQ(engine->mMasterVolume, 1.0f);
}

TEST(Lifecycle, ShutdownStopsTheVoicesDestroysTheMutexAndMayBeRepeated) {
    Engine engine;
    engine.shutdown(); // never started: harmless
    EXPECT_EQ(engine.mixBlock(2048, 2048), 0u); // no buffers: nothing mixed
    engine.mMixerMutex = new platform::Mutex; // as start makes it
    engine.finishBackendSetup(44100, 2048, 1, 2);
    TestSource source;
    engine.play(source, 1.0f);
    engine.play(source, 1.0f);
    EXPECT_EQ(TestSource::liveInstances.load(), 2);
    engine.shutdown();
    EXPECT_EQ(engine.mMixerMutex, nullptr);
    EXPECT_EQ(TestSource::liveInstances.load(), 0);
    EXPECT_FALSE(engine.mInsideAudioThreadMutex);
    engine.shutdown(); // twice: harmless
    EXPECT_EQ(engine.mMixerMutex, nullptr);
}

// ---- active voices -------------------------------------------------------------------------

std::vector<uint32_t> activeSlots(Engine &e) {
    return {e.mActiveList, e.mActiveList + e.mActiveCount};
}

TEST(ActiveVoices, UpToSixteenAllMixedInSlotOrderKeepTickingFirst) {
    auto engine = offlineEngine();
    TestSource source;
    for (int i = 0; i < 6; ++i) engine->play(source, 0.1f * static_cast<float>(i));
    engine->mVoices[4]->mVoiceFlags |= FLAG_KEEP_TICKING;
    engine->mVoices[2]->mVoiceFlags |= FLAG_PAUSED; // not a candidate
    engine->lockMixer();
    engine->refreshActiveVoices();
    engine->unlockMixer();
    // Each keep-ticking voice is swapped to the front as it is found: slot 4
    // trades places with slot 0, which lands behind slot 3.
    EXPECT_EQ(activeSlots(*engine), (std::vector<uint32_t>{4, 1, 3, 0, 5}));
}

TEST(ActiveVoices, SeventeenOrMoreGiveKeepTickingThenTheLoudestSixteen) {
    auto engine = offlineEngine();
    TestSource source;
    const float volumes[24] = {0.5f, 0.9f, 0.1f, 0.7f, 0.3f, 0.95f, 0.2f, 0.8f, 0.05f, 0.6f, 0.4f, 0.85f,
                               0.15f, 0.65f, 0.35f, 0.75f, 0.25f, 0.55f, 0.45f, 0.01f, 0.99f, 0.02f, 0.03f, 0.04f};
    for (float v : volumes) engine->play(source, v);
    engine->mVoices[19]->mVoiceFlags |= FLAG_KEEP_TICKING; // quiet, but kept
    engine->lockMixer();
    engine->refreshActiveVoices();
    engine->unlockMixer();
    ASSERT_EQ(engine->mActiveCount, 16u);
    EXPECT_EQ(engine->mActiveList[0], 19u);
    std::vector<uint32_t> bySlot(24);
    for (uint32_t i = 0; i < 24; ++i) bySlot[i] = i;
    bySlot.erase(bySlot.begin() + 19);
    std::sort(bySlot.begin(), bySlot.end(), [&](uint32_t a, uint32_t b) { return volumes[a] > volumes[b]; });
    const std::set<uint32_t> expected(bySlot.begin(), bySlot.begin() + 15);
    const std::set<uint32_t> chosen(engine->mActiveList + 1, engine->mActiveList + 16);
    EXPECT_EQ(chosen, expected);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_NE(engine->mVoices[engine->mActiveList[i]]->mBlock[0], nullptr);
}

TEST(ActiveVoices, AVoiceKeepsItsBlocksAndAReturningVoiceGetsItsSamplesBack) {
    auto engine = offlineEngine();
    TestSource source;
    for (int i = 0; i < 18; ++i) engine->play(source, 0.5f + 0.01f * static_cast<float>(i));
    engine->mixBlock(2048, 2048);
    AudioSourceInstance *first = engine->mVoices[17]; // the loudest
    float *pair[2] = {first->mBlock[0], first->mBlock[1]};
    ASSERT_NE(pair[0], nullptr);
    const VoiceHandle h = 18 | (17u << 12);
    engine->setVolume(h, 0.9f); // the list is rebuilt; the voice stays active
    engine->mixBlock(2048, 2048);
    const std::set<float *> now{first->mBlock[0], first->mBlock[1]};
    EXPECT_EQ(now, (std::set<float *>{pair[0], pair[1]})); // the same pair, swapped each block
    EXPECT_NE(first->mBlock[1][0], 0.0f);                   // holding the source's samples
    engine->mixBlock(1000, 1008); // leaves the voice inside a block
    ASSERT_GT(first->mPendingFrames, 0u);
    const std::vector<float> current(first->mBlock[0], first->mBlock[0] + BLOCK_FRAMES);
    const std::vector<float> previous(first->mBlock[1], first->mBlock[1] + BLOCK_FRAMES);
    engine->setVolume(h, 0.0f); // now the quietest of 18: not mixed, its pair taken back
    engine->mixBlock(2048, 2048);
    EXPECT_EQ(first->mBlock[0], nullptr);
    engine->setVolume(h, 1.0f); // back among the loudest: a pair holding what it had
    engine->lockMixer();
    engine->refreshActiveVoices();
    engine->unlockMixer();
    ASSERT_NE(first->mBlock[0], nullptr);
    EXPECT_EQ(std::vector<float>(first->mBlock[0], first->mBlock[0] + BLOCK_FRAMES), current);
    EXPECT_EQ(std::vector<float>(first->mBlock[1], first->mBlock[1] + BLOCK_FRAMES), previous);
}

// When fewer voices are mixed than before while more than 16 play, the
// active list's entries past its new count are stale: none of the voices
// they name may keep a block pair.
TEST(ActiveVoices, AShrinkingListTakesBackEveryPairItNoLongerUses) {
    auto engine = offlineEngine();
    TestSource source;
    std::vector<VoiceHandle> handles;
    for (int i = 0; i < 20; ++i) handles.push_back(engine->play(source, 0.5f + 0.01f * static_cast<float>(i)));
    engine->mixBlock(2048, 2048);
    ASSERT_EQ(engine->mActiveCount, 16u);
    // Pause the voices at entries 6..15: the new list of ten is written over
    // entries 0..9, and entries 10..15 still name paused voices.
    std::vector<uint32_t> toPause(engine->mActiveList + 6, engine->mActiveList + 16);
    for (const uint32_t slot : toPause) engine->setPause(handles[slot], true);
    engine->mixBlock(2048, 2048);
    ASSERT_EQ(engine->mActiveCount, 10u);
    std::set<const AudioSourceInstance *> active;
    for (uint32_t j = 0; j < engine->mActiveCount; ++j) active.insert(engine->mVoices[engine->mActiveList[j]]);
    for (uint32_t slot = 0; slot < 20; ++slot) {
        const AudioSourceInstance *v = engine->mVoices[slot];
        EXPECT_EQ(v->mBlock[0] != nullptr, active.count(v) == 1) << "slot " << slot;
    }
    for (uint32_t i = 0; i < engine->mMaxActiveVoices; ++i)
        if (engine->mResampleOwner[i]) {
            EXPECT_EQ(active.count(engine->mResampleOwner[i]), 1u) << "pair " << i;
        }
}

TEST(ActiveVoices, SeventeenKeepTickingVoicesAreMixedWithBlocksOfTheirOwn) {
    auto engine = offlineEngine();
    TestSource source;
    source.mSourceFlags = FLAG_KEEP_TICKING;
    for (int i = 0; i < 17; ++i) engine->play(source, 1.0f);
    engine->mixBlock(2048, 2048);
    ASSERT_EQ(engine->mActiveCount, 16u);
    std::set<float *> blocks;
    for (uint32_t i = 0; i < 16; ++i) {
        AudioSourceInstance *v = engine->mVoices[engine->mActiveList[i]];
        ASSERT_NE(v->mBlock[0], nullptr) << i;
        blocks.insert(v->mBlock[0]);
        blocks.insert(v->mBlock[1]);
    }
    EXPECT_EQ(blocks.size(), 32u); // sixteen distinct pairs
    EXPECT_NE(engine->mMixScratch.data[100], 0.0f); // and they were mixed
}

// ---- voice operations ---------------------------------------------------------------------------

TEST(VoiceOps, PanLawAndSpeed) {
    auto engine = offlineEngine();
    TestSource mono, eight(8);
    engine->play(mono, 1.0f, 0.0f);
    engine->play(eight, 1.0f, -1.0f);
    EXPECT_EQ(engine->mVoices[0]->mSpeakerGain[0], 0.70710677f);
    EXPECT_EQ(engine->mVoices[0]->mSpeakerGain[1], 0.70710677f);
    const float *g = engine->mVoices[1]->mSpeakerGain;
    EXPECT_EQ(g[0], 1.0f);
    EXPECT_NEAR(g[1], 0.0f, 1e-7f);
    EXPECT_EQ(g[2], 0.70710677f);
    EXPECT_EQ(g[3], 1.0f);
    EXPECT_EQ(g[4], g[0]);
    EXPECT_EQ(g[7], g[1]);
    engine->lockMixer();
    EXPECT_EQ(engine->applyVoiceSpeed(0, 0.0f), BadArgument);
    EXPECT_EQ(engine->mVoices[0]->mPlayRate, 44100.0f);
    EXPECT_EQ(engine->applyVoiceSpeed(0, 0.5f), ResultOk);
    EXPECT_EQ(engine->mVoices[0]->mPlayRate, 22050.0f);
    engine->unlockMixer();
}

TEST(Concurrency, SetVolumeWithHandleZeroTakesTheLockAndChangesNothing) {
    auto engine = offlineEngine();
    engine->mMixerMutex = new platform::Mutex;
    TestSource source;
    engine->play(source, 0.25f);
    engine->lockMixer(); // held by "the audio thread"
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        engine->setVolume(0, 1.0f);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()); // it waits for the lock
    engine->unlockMixer();
    caller.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(engine->mInsideAudioThreadMutex);
    EXPECT_EQ(engine->mVoices[0]->mRequestedVolume, 0.25f);
    engine->shutdown();
}

// A NaN volume would make the whole mix NaN: it is refused and the volume
// stays. play takes the source's default for a NaN (as for a negative)
// volume, and centres a NaN pan.
TEST(VoiceOps, NanVolumesAndPansNeverReachTheMix) {
    auto engine = offlineEngine();
    TestSource source;
    source.mDefaultVolume = 0.75f;
    const VoiceHandle h = engine->play(source, 0.5f);
    EXPECT_EQ(engine->setVolume(h, std::nanf("")), BadArgument);
    EXPECT_EQ(engine->mVoices[0]->mRequestedVolume, 0.5f);
    EXPECT_EQ(engine->setVolume(h, 0.25f), ResultOk);
    EXPECT_EQ(engine->mVoices[0]->mRequestedVolume, 0.25f);
    engine->play(source, std::nanf(""), std::nanf(""));
    engine->play(source, -1.0f, 1.0f);
    EXPECT_EQ(engine->mVoices[1]->mRequestedVolume, 0.75f);
    EXPECT_EQ(engine->mVoices[1]->mSpeakerGain[0], 0.70710677f);
    EXPECT_EQ(engine->mVoices[1]->mSpeakerGain[1], 0.70710677f);
    EXPECT_EQ(engine->mVoices[2]->mRequestedVolume, 0.75f); // negative: the default too
    EXPECT_NEAR(engine->mVoices[2]->mSpeakerGain[0], 0.0f, 1e-7f); // full right
    EXPECT_EQ(engine->mVoices[2]->mSpeakerGain[1], 1.0f);
    engine->mixBlock(2048, 2048);
    for (uint32_t i = 0; i < 2 * 2048; ++i) ASSERT_FALSE(std::isnan(engine->mMixScratch.data[i])) << i;
}

// An infinite volume on a voice panned to one side made NaN on the other
// (infinity times a gain of 0), and a ramp that starts from NaN never ends:
// that side stayed silent for good. It is refused as NaN is; play takes the
// default for it; an infinite pan goes fully to its side.
TEST(VoiceOps, InfiniteVolumesAndPansNeverReachTheMix) {
    auto engine = offlineEngine();
    TestSource source;
    source.mDefaultVolume = 0.75f;
    const float inf = std::numeric_limits<float>::infinity();
    const VoiceHandle left = engine->play(source, 0.5f, -1.0f);
    EXPECT_EQ(engine->setVolume(left, inf), BadArgument);
    EXPECT_EQ(engine->setVolume(left, -inf), BadArgument);
    EXPECT_EQ(engine->mVoices[0]->mRequestedVolume, 0.5f);
    engine->play(source, inf, inf);
    EXPECT_EQ(engine->mVoices[1]->mRequestedVolume, 0.75f);
    EXPECT_NEAR(engine->mVoices[1]->mSpeakerGain[0], 0.0f, 1e-7f);
    EXPECT_EQ(engine->mVoices[1]->mSpeakerGain[1], 1.0f);
    engine->play(source, 0.5f, -inf);
    EXPECT_EQ(engine->mVoices[2]->mSpeakerGain[0], 1.0f);
    for (int block = 0; block < 3; ++block) {
        engine->mixBlock(2048, 2048);
        for (uint32_t i = 0; i < 2 * 2048; ++i) ASSERT_TRUE(std::isfinite(engine->mMixScratch.data[i])) << i;
    }
    for (uint32_t v = 0; v < 3; ++v)
        for (uint32_t c = 0; c < 2; ++c) EXPECT_TRUE(std::isfinite(engine->mVoices[v]->mAppliedGain[c])) << v << " " << c;
}

// A speed that is not a positive finite number would make the voice's
// stream clock NaN or infinite, and a later seek measures from it.
TEST(VoiceOps, ASpeedMustBePositiveAndFinite) {
    auto engine = offlineEngine();
    TestSource source;
    engine->play(source, 1.0f);
    engine->lockMixer();
    for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity(), -1.0f, 0.0f})
        EXPECT_EQ(engine->applyVoiceSpeed(0, bad), BadArgument) << bad;
    EXPECT_EQ(engine->mVoices[0]->mEffectiveSpeed, 1.0f);
    EXPECT_EQ(engine->applyVoiceSpeed(0, 1e-7f), ResultOk);
    engine->unlockMixer();
}

// ---- the stream's clock, which a seek measures from ----

// A voice that is not mixed (left out of the loudest 16, or paused) keeps
// its clock where its source is; a seek then lands where it was asked to,
// as it does on a mixed voice. The test source has no seek of its own: the
// engine's reads and discards from the clock's place.
TEST(StreamClock, MovesOnlyWhileTheSourceIsRead) {
    auto engine = offlineEngine(44100, 512);
    TestSource source;
    std::vector<VoiceHandle> handles;
    for (int i = 0; i < 16; ++i) handles.push_back(engine->play(source, 1.0f));
    const VoiceHandle leftOut = engine->play(source, 0.1f); // the quietest of 17
    const VoiceHandle paused = engine->play(source, 1.0f, 0.0f, true);
    const VoiceHandle mixed = handles[3];
    for (int block = 0; block < 100; ++block) engine->mixBlock(512, 512);
    auto instance = [&](VoiceHandle h) { return static_cast<TestInstance *>(engine->mVoices[engine->voiceFromHandle(h)]); };
    ASSERT_EQ(instance(leftOut)->position, 0u) << "the quietest voice is not read";
    EXPECT_EQ(instance(leftOut)->mStreamSeconds, 0.0);
    EXPECT_EQ(instance(paused)->mStreamSeconds, 0.0);
    EXPECT_NEAR(instance(mixed)->mStreamSeconds, 100 * 512 / 44100.0, 1e-6);
    for (const VoiceHandle h : {leftOut, paused, mixed}) {
        ASSERT_EQ(engine->seek(h, 2.0), ResultOk);
        EXPECT_EQ(instance(h)->position, 88200u) << (h == leftOut ? "left out" : h == paused ? "paused" : "mixed");
    }
}

// A source that outlives the engine that played it must not reach back into
// it: its destructor stops its voices through the engine it remembers.
TEST(Lifecycle, ASourceOutlivesTheEngineThatPlayedIt) {
    TestSource source, other;
    auto second = offlineEngine();
    {
        auto engine = offlineEngine();
        engine->play(source, 1.0f);
        engine->play(other, 1.0f);
        second->play(other, 1.0f); // now the second engine's
        EXPECT_EQ(source.mEngine, engine.get());
    }
    EXPECT_EQ(source.mEngine, nullptr);
    EXPECT_EQ(other.mEngine, second.get());
    EXPECT_EQ(second->mSourcesPlayed, std::vector<AudioSource *>{&other});
    {
        TestSource gone;
        second->play(gone, 1.0f);
    } // its destructor stops its voice and leaves the engine's list
    EXPECT_EQ(second->mSourcesPlayed, std::vector<AudioSource *>{&other});
}

TEST(VoiceOpsDeathTest, SlotOutOfRangeStopsWithTheAssertionReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Engine engine;
            engine.lockMixer();
            engine.applyVoiceVolume(VOICE_COUNT, 1.0f);
        },
        "^murmel_core_voiceops\\(106\\): assert\\(aVoice < VOICE_COUNT\\) failed\\.\n");
    EXPECT_DEATH(
        {
            Engine engine;
            engine.releaseVoice(0); // without the lock
        },
        "murmel_core_voiceops\\(119\\): assert\\(mInsideAudioThreadMutex\\) failed\\.");
}

// ---- concurrency ---------------------------------------------------------------------------------

TEST(Concurrency, MixingThreadAgainstPlaysVolumesAndStops) {
    Engine engine;
    engine.mMixerMutex = new platform::Mutex;
    engine.finishBackendSetup(44100, 512, 1, 2);
    TestSource looping(2), shortOne(1, 22050);
    looping.mSourceFlags = FLAG_LOOPING;
    looping.frames = 3000;
    shortOne.frames = 700;
    MixingThread mixer(engine);
    std::vector<VoiceHandle> handles;
    for (int i = 0; i < 3000; ++i) {
        handles.push_back(engine.play(i % 3 ? shortOne : looping, 0.1f, 0.0f));
        engine.setVolume(handles[static_cast<size_t>(i) / 2], 0.05f);
        if (i % 50 == 0) looping.stopInstances();
        if (i % 500 == 0) engine.stopAllVoices();
    }
    mixer.waitBlocks(20);
    mixer.stop();
    // What the mixing thread produced was sound: finite, within the clipper's
    // ceiling, and audible in some blocks. (Races themselves are for the
    // ThreadSanitizer run of this test in the test command to find.)
    EXPECT_EQ(mixer.badSamples.load(), 0);
    EXPECT_GT(mixer.audibleBlocks.load(), 0);
    engine.stopAllVoices();
    EXPECT_EQ(TestSource::liveInstances.load(), 0);
    engine.mixBlock(512, 512);
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(engine.mMixScratch.data[i], 0.0f) << i;
    engine.shutdown();
}
} // namespace
