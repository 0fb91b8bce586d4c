// platform_linux.cpp - the Linux desktop's operating-system services:
// dynamic libraries through dlopen, the debugger check and trap, the
// executable's folder, and the session's display and environment.
// (The window, the clock and the message box are SDL's: sdl/platform_sdl.cpp.)
#include "platform/platform.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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

void *openLibrary(const char *fileName) { return dlopen(fileName, RTLD_NOW | RTLD_LOCAL); }

void *findSymbol(void *library, const char *name) { return library ? dlsym(library, name) : nullptr; }

void closeLibrary(void *library) {
    if (library) dlclose(library);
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

} // namespace platform
