// music.cpp - the audio engine's part of start-up, and the demo's two music
// tracks: on its own engine, or, where another engine plays them (the page's
// audio worklet), relayed to it.
#include "shell/demostate.h"
#include "shell/lifetime.h"
#include "shell/music_tracks.h"
#include "shell/shell.h"

#include <string>
#include <utility>
#include <vector>

namespace {
constexpr uint32_t SAMPLE_RATE = 44100;   // frames per second asked of the device
constexpr uint32_t BUFFER_FRAMES = 2048;  // device buffer asked for

MusicTracks tracks(audioEngine, meloMusic, spaceMusic); // holds references only
const MusicRelay *relay = nullptr;
} // namespace

void startAudio() { audioEngine.start(SAMPLE_RATE, BUFFER_FRAMES); }

std::vector<std::string> loadMusic() {
    std::vector<std::string> problems;
    for (auto [stream, name] : {std::pair{&meloMusic, MELO_FILE}, std::pair{&spaceMusic, SPACE_FILE}}) {
        const std::string path = assetPath(name);
        const Murmel::Result result = stream->loadFile(path.c_str());
        if (result == Murmel::ResultOk && stream->mFrameCount == 0)
            problems.push_back("[" + path + "] no sound in it");
        else if (result != Murmel::ResultOk)
            problems.push_back("[" + path + "] " +
                               (result == Murmel::FileMissing ? "cannot be opened"
                                                               : "not a sound file the engine reads (damaged?)") +
                               " (" + Murmel::resultName(result) + ")");
    }
    return problems;
}

void relayMusic(const MusicRelay *aRelay) { relay = aRelay; }

void startMusic(bool aHoldUntilAudible) {
    if (relay) return relay->start(aHoldUntilAudible);
    tracks.start(aHoldUntilAudible);
    demo.meloVoice = tracks.meloVoice();
    demo.spaceVoice = tracks.spaceVoice();
}

int64_t musicFrameAt(int32_t t, uint32_t rate, uint32_t frames) { return MusicTracks::frameAt(t, rate, frames); }

void seekMusic(int32_t t) {
    if (relay) return relay->seek(t);
    tracks.seek(t);
}

void setMusicVolumes(float melo, float space) {
    if (relay) return relay->setVolumes(melo, space);
    tracks.setVolumes(melo, space);
}
