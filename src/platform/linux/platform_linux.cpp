// platform_linux.cpp - the Linux desktop's operating-system services:
// SDL's message box, dynamic libraries through dlopen, the GL lookup, the
// debugger check and trap, the executable's folder, the session's display and
// environment, and the tools' child programs (posix_spawnp).
// (The clock and the swap are SDL's: sdl/platform_sdl.cpp.)
#include "platform/platform.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

extern char **environ;

namespace platform {

namespace {
bool set(const char *aVariable) {
    const char *value = std::getenv(aVariable);
    return value && *value;
}

// True when a tracer (gdb, lldb, strace) is attached to this process.
bool debuggerAttached() {
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status) return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}
} // namespace

bool showBackendBox(const char *caption, const char *text) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) == 0;
}

void *openLibrary(const char *fileName) { return dlopen(fileName, RTLD_NOW | RTLD_LOCAL); }

void *findSymbol(void *library, const char *name) { return library ? dlsym(library, name) : nullptr; }

void closeLibrary(void *library) {
    if (library) dlclose(library);
}

const char *sdlLibraryFileName() { return "libSDL2-2.0.so.0"; }

// The window system's own lookup (GLX or EGL, through SDL) stands where
// Windows has opengl32.dll; there is no library to hold.
std::string withGlLookup(void (*aLoad)(GlLookup, void *), void *aContext) {
    aLoad(reinterpret_cast<GlLookup>(SDL_GL_GetProcAddress), aContext);
    return "";
}

// The SSE register is the only floating-point control here; the engine sets it.
void prepareMixingThread() {}

bool raiseToRealTime() {
    sched_param lowest{};
    lowest.sched_priority = sched_get_priority_min(SCHED_RR);
    return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &lowest) == 0;
}

void debugOutput(const char *text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void stopForDebugger() {
    if (debuggerAttached()) std::raise(SIGTRAP);
    std::abort();
}

std::string executableDirectory() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !exe.has_parent_path()) return {};
    return exe.parent_path().string();
}

const char *invisibleDriverReason() {
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return "DISPLAY and WAYLAND_DISPLAY are unset";
    return "neither the X server of DISPLAY nor a Wayland compositor could be reached";
}

// Nothing SDL could show a window on: no X server named, no Wayland display
// named or at its default place. (Asking SDL would make its Wayland driver
// complain about the runtime folder first.)
bool noDisplayAtAll() {
    if (set("SDL_VIDEODRIVER") || set("DISPLAY") || set("WAYLAND_DISPLAY") || set("WAYLAND_SOCKET")) return false;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    return !(runtime && *runtime && stat((std::string(runtime) + "/wayland-0").c_str(), &status) == 0);
}

void setEnvironmentDefault(const char *name, const char *value) { setenv(name, value, 0); }

void connectConsole() {}

void explainEnding(const char *aText) {
    std::fprintf(stderr, "%s\n", aText);
    std::fflush(stderr);
}

std::vector<std::string> utf8Arguments(int argc, char **argv) { return {argv, argv + argc}; }

std::vector<uint64_t> currentThreads() {
    std::vector<uint64_t> threads;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task", error))
        threads.push_back(std::strtoull(entry.path().filename().c_str(), nullptr, 10));
    return threads;
}

// Five steps of niceness: the scheduler then gives a runnable sound thread
// about three times the share of a drawing one, and wakes it ahead of them.
// (Ten held the sound as well, but with one core busy elsewhere the picture
// fell to a sixth of its rate, llvmpipe's worker on that core starved; five
// keeps two fifths: bench/sound_bench.sh.) Any user may lower the priority
// of its own threads; raising the sound's would need privileges (or a
// real-time service) a viewer's session often lacks.
constexpr int DRAWING_NICENESS = 5;

int putBehindSound(const std::vector<uint64_t> &aThreads) {
    int lowered = 0;
    for (const uint64_t thread : aThreads) {
        errno = 0;
        const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
        if (errno) continue; // gone since
        if (now >= DRAWING_NICENESS || setpriority(PRIO_PROCESS, static_cast<id_t>(thread), DRAWING_NICENESS) == 0)
            ++lowered;
    }
    return lowered;
}

bool isTerminal(FILE *aStream) { return isatty(fileno(aStream)) == 1; }

void prepareBinaryOutput() { std::signal(SIGPIPE, SIG_IGN); }

bool onPath(const char *aProgram) {
    const char *path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/" + aProgram;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

bool startChild(const std::vector<std::string> &aArguments, Child *aChild) {
    int input[2], errors[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return false;
    }
    std::vector<std::string> words = aArguments;
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0); // the copies lose close-on-exec
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(errors[1]);
    if (failed) {
        close(input[1]);
        close(errors[0]);
        errno = failed;
        return false;
    }
    aChild->handle = pid;
    aChild->errors = errors[0];
    aChild->input = fdopen(input[1], "wb");
    return aChild->input != nullptr;
}

long readChildErrors(Child &aChild, char *aBuffer, size_t aBytes) {
    for (;;) {
        const ssize_t n = read(static_cast<int>(aChild.errors), aBuffer, aBytes);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

std::string waitChild(Child &aChild) {
    int status = 0;
    pid_t waited;
    do waited = aChild.handle < 0 ? -1 : waitpid(static_cast<pid_t>(aChild.handle), &status, 0);
    while (waited < 0 && errno == EINTR);
    const int waitErrno = aChild.handle < 0 ? ECHILD : errno;
    aChild.handle = -1;
    if (aChild.errors >= 0) close(static_cast<int>(aChild.errors));
    aChild.errors = -1;
    if (waited < 0) return "not waited for: " + std::string(std::strerror(waitErrno));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
    return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "an unknown end";
}

} // namespace platform
