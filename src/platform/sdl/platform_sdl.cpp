// platform_sdl.cpp - what every desktop back end takes from SDL: the clock
// and the buffer swap.
#include "platform/platform.h"

#include <SDL.h>

namespace platform {

uint32_t ticksMs() { return SDL_GetTicks(); }

void presentFrame() {
    SDL_Delay(1);
    SDL_GL_SwapWindow(SDL_GL_GetCurrentWindow()); // waits for vertical sync
}

} // namespace platform
