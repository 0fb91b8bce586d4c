// events.cpp - start-up order and the event handling of the main loop.
#include "shell/demostate.h"
#include "shell/shell.h"
#include "platform/platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
bool set(const char *aVariable) {
    const char *value = std::getenv(aVariable);
    return value && *value;
}
} // namespace

const char *noDisplayReason(const char *aVideoDriver) {
    if (set("SDL_VIDEODRIVER") || !aVideoDriver) return nullptr; // the user chose the driver
    if (std::strcmp(aVideoDriver, "offscreen") != 0 && std::strcmp(aVideoDriver, "dummy") != 0) return nullptr;
    return platform::invisibleDriverReason();
}

void startShell(int argc) {
    if (platform::noDisplayAtAll()) {
        platform::explainEnding("vrom2022: no display (DISPLAY and WAYLAND_DISPLAY are unset); start it from a "
                                "desktop session, or set SDL_VIDEODRIVER");
        std::exit(1);
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0) {
        platform::explainEnding(("Video initialization failed: " + std::string(SDL_GetError())).c_str());
        SDL_Quit();
        std::exit(0);
    }
    // With no display SDL falls back to a window nobody sees, and the demo
    // would play its music unseen until killed: say so and end instead.
    if (const char *reason = noDisplayReason(SDL_GetCurrentVideoDriver())) {
        platform::explainEnding(("vrom2022: no display (" + std::string(reason) +
                                 "); start it from a desktop session, or set SDL_VIDEODRIVER")
                                    .c_str());
        SDL_Quit();
        std::exit(1);
    }
    initVideo(argc);
    SDL_SetWindowTitle(demo.window, WINDOW_TITLE);
    // Without its assets the show cannot start (its shaders would fail to
    // link seven times, in seven boxes that do not say why): it says why,
    // where the user can read it, and ends as a failed link would.
    if (std::string why; !locateAssets(&why)) {
        platform::explainEnding(("vrom2022: " + why).c_str());
        std::exit(-1);
    }
    // How sound servers and their mixers name the demo's stream (a user's own
    // SDL_AUDIO_DEVICE_APP_NAME or SDL_AUDIO_DEVICE_STREAM_NAME still wins).
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_APP_NAME, "vROm 2022", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Music", SDL_HINT_DEFAULT);
    // SDL asks PulseAudio for a total latency of one device buffer, of which
    // the client keeps a small part, and pipewire-pulse makes a 512-frame
    // quantum of it (11.6 ms), which a busy machine misses: a gap. 140 ms of
    // total latency gives pipewire-pulse a quantum just over the 2048-frame
    // buffer the demo asks for, and PulseAudio 90 ms of buffer instead of 35.
    // (libpulse reads the variable; a user's own value stays.)
    platform::setEnvironmentDefault("PULSE_LATENCY_MSEC", "140");
    // The sound before the picture: the threads that exist before the sound
    // starts (this one, which draws, and the GL driver's) are put behind the
    // ones the sound device starts, so that a machine with no time to spare
    // (software GL, a busy desktop) slows the frames, never the sound.
    const std::vector<uint64_t> drawing = platform::currentThreads();
    initDemo();
    platform::putBehindSound(drawing);
    startMusic(true);
}

void handleEvent(const SDL_Event &event) {
    switch (event.type) {
    case SDL_QUIT:
        SDL_Quit();
        std::exit(0);
    case SDL_KEYUP:
        std::exit(0);
    case SDL_WINDOWEVENT:
        // Follow the window's size; the GL context and its objects stay.
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && event.window.data1 > 0 &&
            event.window.data2 > 0) {
            demo.width = event.window.data1;
            demo.height = event.window.data2;
            applyViewport();
        }
        break;
    default:
        break;
    }
}

void pumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
}
