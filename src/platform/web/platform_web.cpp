// platform_web.cpp - the browser back end: reports as messages on the page,
// the page's monotonic clock (stopped while the show is paused), and frames
// that the browser presents when the animation-frame callback returns. A
// page loads no libraries and has no executable's folder.
#include "platform/platform.h"
#include "platform/web/web.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
double origin = -1;     // performance.now at the first reading, ms
double pausedAt = -1;   // when the pause began, or -1
double pausedTotal = 0; // ms spent paused before
} // namespace

bool showBackendBox(const char *caption, const char *text) {
    // The page's vromShowMessage adds the report to its message panel; the
    // show goes on, as it does after a box is dismissed on the desktop.
    EM_ASM({ if (typeof vromShowMessage === 'function') vromShowMessage(UTF8ToString($0), UTF8ToString($1)); },
           caption, text);
    return true;
}

uint32_t ticksMs() {
    const double now = emscripten_get_now();
    if (origin < 0) origin = now;
    const double shown = (pausedAt >= 0 ? pausedAt : now) - origin - pausedTotal;
    return static_cast<uint32_t>(static_cast<int64_t>(shown));
}

void presentFrame() {}

void *openLibrary(const char *) { return nullptr; }
void *findSymbol(void *, const char *) { return nullptr; }
void closeLibrary(void *) {}
const char *sdlLibraryFileName() { return ""; }

// WebGL2's functions are bound by emscripten: the loader needs no lookup.
std::string withGlLookup(void (*aLoad)(GlLookup, void *), void *aContext) {
    aLoad([](const char *) -> GlProc { return nullptr; }, aContext);
    return "";
}

// WebAssembly has no floating-point modes: denormals are kept.
void prepareMixingThread() {}

// The browser's audio thread is the browser's own.
bool raiseToRealTime() { return false; }

void debugOutput(const char *text) {
    std::fputs(text, stderr); // the browser's console
    std::fflush(stderr);
}

void stopForDebugger() { std::abort(); }

std::string executableDirectory() { return {}; }

bool noDisplayAtAll() { return false; }
const char *invisibleDriverReason() { return "the page has no canvas to draw on"; }

void setEnvironmentDefault(const char *, const char *) {}

void connectConsole() {}

void explainEnding(const char *aText) {
    std::fprintf(stderr, "%s\n", aText); // the browser's console; the page says the rest
}

// The tools are not built for the page.
std::vector<std::string> utf8Arguments(int argc, char **argv) { return {argv, argv + argc}; }
bool isTerminal(FILE *) { return false; }
void prepareBinaryOutput() {}
bool onPath(const char *) { return false; }
bool startChild(const std::vector<std::string> &, Child *) { return false; }
long readChildErrors(Child &, char *, size_t) { return -1; }
std::string waitChild(Child &) { return "not waited for: no programs in a page"; }

// The page cannot change a thread's priority; the browser's audio thread
// (where the worklet mixes) is its own and runs ahead of the page's.
std::vector<uint64_t> currentThreads() { return {}; }
int putBehindSound(const std::vector<uint64_t> &) { return 0; }

namespace web {
void setPaused(bool aPaused) {
    const double now = emscripten_get_now();
    if (aPaused && pausedAt < 0) pausedAt = now;
    if (!aPaused && pausedAt >= 0) {
        pausedTotal += now - pausedAt;
        pausedAt = -1;
    }
}
bool paused() { return pausedAt >= 0; }
} // namespace web

} // namespace platform
