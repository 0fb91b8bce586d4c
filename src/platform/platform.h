// platform.h - the small layer under vROm 2022, one back end per platform
//
// What it does
//   Gives the rest of the demo the operating-system services it needs, each
//   in one place:
//     - a blocking message box with a caption, a text and one OK button,
//       behind a hook that tests can redirect;
//     - dynamic libraries: open by file name, look a symbol up, close;
//     - the assertion report channel: a line on standard error, then the
//       process stops (a debugger trap when one is attached, else abort);
//     - the mixer mutex (non-recursive) and the floating-point set-up of a
//       mixing thread;
//     - the GL entry points' lookup, held only while the GL loader runs;
//     - the folder that holds the running executable;
//     - the show's millisecond clock, and the end of a frame;
//     - the desktop session: whether there is a display at all, the
//       environment the sound libraries read, the console, and how a user
//       learns why the program ended;
//     - for the tools: another program started with pipes, terminals, and
//       standard output in binary mode.
//
// Back ends (one per platform, each in a folder of its own)
//   | service         | Linux (linux/, with sdl/)   | Windows (windows/, with sdl/)      | web (web/)                 |
//   |-----------------|-----------------------------|------------------------------------|----------------------------|
//   | message box     | SDL's simple message box    | MessageBoxA, no owner, MB_OK       | a message on the page      |
//   | clock           | SDL_GetTicks                | SDL_GetTicks                       | performance.now, stopped   |
//   |                 |                             |                                    | while the show is paused   |
//   | end of a frame  | 1 ms sleep, swap (v-sync)   | 1 ms sleep, swap (v-sync)          | nothing: the browser draws |
//   | libraries       | dlopen                      | LoadLibraryA, GetProcAddress,      | none (null)                |
//   |                 |                             | FreeLibrary                        |                            |
//   | SDL for sound   | "libSDL2-2.0.so.0"          | "SDL2.dll"                         | none: Web Audio            |
//   | GL lookup       | SDL_GL_GetProcAddress       | opengl32.dll's wglGetProcAddress,  | WebGL2 (web/glad/gl.h)     |
//   |                 |                             | then its exports; freed after      |                            |
//   | debugger report | standard error; SIGTRAP if  | OutputDebugStringA (and standard   | the console, abort         |
//   |                 | traced, else abort          | error); DebugBreak if a debugger   |                            |
//   |                 |                             | is present, else abort             |                            |
//   | mixer mutex     | std::mutex                  | critical section, spin count 100   | std::mutex                 |
//   | mixing thread   | SSE: flush to zero, DAZ     | the C runtime's control word       | nothing (WebAssembly keeps |
//   | floating point  |                             | (_DN_FLUSH), and SSE as on Linux   | denormals)                 |
//   | executable dir  | /proc/self/exe              | GetModuleFileNameW                 | none (empty)               |
//   | file names      | UTF-8 bytes                 | UTF-8: the programs' manifest sets | UTF-8                      |
//   |                 |                             | the process code page to UTF-8     |                            |
//   | no display      | no X server or Wayland      | never                              | never                      |
//   | environment     | setenv, a user's value kept | SetEnvironmentVariableA and the C  | nothing to set             |
//   |                 |                             | runtime's copy, a user's value kept|                            |
//   | ending          | a line on standard error    | the line, and a message box when   | a message; the page stays  |
//   |                 |                             | the program has no console         |                            |
//   | child program   | posix_spawnp, pipes, waitpid| CreateProcessW, pipes, wait        | none                       |
//   | drawing behind  | nice +5 on each thread      | THREAD_PRIORITY_BELOW_NORMAL on    | nothing: the browser's     |
//   | the sound       | (/proc/self/task); later    | each thread (Toolhelp snapshot)    | audio thread is its own    |
//   |                 | threads inherit it          |                                    |                            |
//   | the thread that | the lowest real-time class  | SDL's time-critical priority       | nothing: the browser's     |
//   | mixes           | where allowed, else SDL's   | (THREAD_PRIORITY_TIME_CRITICAL)    | own                        |
//   |                 | time-critical (nice -20)    |                                    |                            |
//   | scenes 1 and 5  | OpenMP, AVX2 chosen at run  | OpenMP, AVX2 chosen at run time    | one thread, 128-bit SIMD   |
//   |                 | time                        |                                    |                            |
//   | mixer           | 8 lanes with AVX2, else 4   | 8 lanes with AVX2, else 4          | 4 lanes, 128-bit SIMD      |
//   | entry           | main                        | SDL2main's WinMain, then main      | emscripten's main loop     |
//   What every back end shares is in platform.cpp; what every desktop one
//   takes from SDL (the clock and the swap) in sdl/platform_sdl.cpp.
//
// What it does not do
//   It owns no window and keeps no state beyond the message-box hook and the
//   web clock. It does not initialise SDL: a message box shown before SDL_Init
//   still works, because SDL's simple message box brings up what it needs.
//
// Threads
//   showMessageBox, setMessageBoxHook, ticksMs, presentFrame: main thread.
//   reportAssertion, debugOutput, stopForDebugger: any thread. Library calls
//   and executableDirectory: any thread. withGlLookup: the thread whose GL
//   context is current. prepareMixingThread, raiseToRealTime: the thread
//   that mixes.
//   connectConsole, noDisplayAtAll and setEnvironmentDefault: the main
//   thread, before SDL starts. currentThreads and putBehindSound: the main
//   thread. The child-program calls: one thread per child.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// ---- message box -----------------------------------------------------------

// A function that receives every message box instead of the screen.
using MessageBoxHook = void (*)(const char *caption, const char *text);

// Shows a modal box (no owner window, one OK button) and returns once the user
// has dismissed it. With a hook installed, calls the hook instead. If no box
// can be shown (no display), the caption and text go to standard error.
void showMessageBox(const char *caption, const char *text);
// The back end's own box (showMessageBox without the hook); false when none
// could be shown.
bool showBackendBox(const char *caption, const char *text);

// Installs a hook (null restores the real box). Returns the previous hook.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

// ---- dynamic libraries -----------------------------------------------------

// Opens a shared library by file name ("libSDL2-2.0.so.0", "SDL2.dll"); null
// on failure.
void *openLibrary(const char *fileName);
// Looks a symbol up in an open library; null when it is not there.
void *findSymbol(void *library, const char *name);
// Closes a library opened by openLibrary (null is ignored).
void closeLibrary(void *library);
// The file name of SDL2's shared library on this platform.
const char *sdlLibraryFileName();

// ---- GL entry points ---------------------------------------------------------

// Looks a GL function up by name; null when the driver has none.
using GlProc = void (*)();
using GlLookup = GlProc (*)(const char *name);
// Runs aLoad with the lookup for the current context's entry points, the
// system's GL library held only while it runs. Returns empty when aLoad ran,
// else why it could not (the library or its lookup function is missing).
std::string withGlLookup(void (*aLoad)(GlLookup lookup, void *context), void *aContext);

// ---- assertion reports -----------------------------------------------------

// Writes text to the debugger output channel (standard error).
void debugOutput(const char *text);
// Stops the process for a broken invariant: a trap when a debugger is
// attached, abort otherwise. Never returns.
[[noreturn]] void stopForDebugger();

// Writes "FILE(LINE): assert(EXPRESSION) failed.\n" to the debugger output
// channel, then stops the process: a trap when a debugger is attached,
// abort otherwise. Never returns.
[[noreturn]] void reportAssertion(const char *file, int line, const char *expression);

// ---- the mixer mutex -------------------------------------------------------

// Non-recursive: locking it twice on one thread is a bug, which the engine's
// own inside-flag assertion reports. Works with std::lock_guard.
#if defined(_WIN32)
class Mutex {
public:
    Mutex();  // a critical section with a spin count of 100
    ~Mutex();
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;
    void lock();
    void unlock();

private:
    alignas(8) unsigned char mSection[40]; // a CRITICAL_SECTION, without <windows.h> here
};
#else
using Mutex = std::mutex;
#endif

// Denormal numbers flushed to zero on the calling thread, where the platform
// has a floating-point control word for it beside the SSE register (the C
// runtime's on Windows); the engine sets the SSE register itself.
void prepareMixingThread();

// Puts the calling thread into the lowest real-time round-robin class, where
// the session may (root, or a real-time limit such as the audio group's):
// it then runs the moment it wakes, ahead of every normal thread, though
// still behind a sound server's own real-time threads. Children it starts
// return to the normal class. False, and nothing changed, where it may not
// (most sessions) or the platform has no such class (Windows, where a
// process's class is the user's choice; the web): the caller then asks for
// the highest normal priority instead.
bool raiseToRealTime();

// ---- reading streams ---------------------------------------------------------

// A read-only stdio stream whose reads and seeks are aRead and aSeek on
// aReader (glibc's and musl's fopencookie); null where the C library has no
// such streams (Windows), and the caller reads another way. Close with fclose.
using StreamRead = long (*)(void *aReader, char *aBuffer, size_t aBytes); // bytes read, 0 at the end
using StreamSeek = int64_t (*)(void *aReader, int64_t aOffset, int aWhence); // the new position
FILE *openReaderStream(void *aReader, StreamRead aRead, StreamSeek aSeek);

// ---- the clock and the frame -----------------------------------------------

// Milliseconds since the back end started, wrapping at 2^32.
uint32_t ticksMs();
// Ends a drawn frame (see the table above).
void presentFrame();

// ---- the executable's folder ----------------------------------------------

// The absolute folder of the running executable, symbolic links resolved
// (/proc/self/exe), without a trailing slash; empty when it cannot be told.
std::string executableDirectory();

// ---- file names --------------------------------------------------------------

// A path from UTF-8 text, and its UTF-8 text. Every file name in the demo and
// its tools is UTF-8; on Windows a path holds wide text, whose plain narrow
// form would be in the C library's code page and lose other characters.
inline std::filesystem::path pathFromUtf8(const std::string &aText) {
    return std::filesystem::path(std::u8string(aText.begin(), aText.end()));
}
inline std::string utf8FromPath(const std::filesystem::path &aPath) {
    const std::u8string text = aPath.u8string();
    return std::string(text.begin(), text.end());
}
// std::fopen for a path (on Windows through its wide name).
inline FILE *openFile(const std::filesystem::path &aPath, const char *aMode) {
#if defined(_WIN32)
    const std::string mode = aMode;
    return _wfopen(aPath.c_str(), std::wstring(mode.begin(), mode.end()).c_str());
#else
    return std::fopen(aPath.c_str(), aMode);
#endif
}

// ---- the desktop session ------------------------------------------------

// True when there is nothing at all a window could be shown on (on Linux:
// no X server and no Wayland display named, none at its default place, and
// SDL_VIDEODRIVER unset), so that SDL would fall back to an invisible one.
bool noDisplayAtAll();
// Why SDL fell back to an invisible video driver it was not asked for, in
// the words of this platform: on Linux, that the session names no display,
// or that the one it names could not be reached; on Windows, that there is
// no desktop to show a window on.
const char *invisibleDriverReason();
// Sets an environment variable of this process, which the libraries it
// loads read, unless the user has set it already.
void setEnvironmentDefault(const char *name, const char *value);

// A Windows program built for the desktop has no console: when it was started
// from one, its lines go there (unless they are sent elsewhere already).
// Nothing to do elsewhere.
void connectConsole();
// Tells the user why the program ends: aText goes to standard error, and
// where the user may have no console to read it (a Windows program started
// from Explorer) into a message box too, which returns once dismissed.
void explainEnding(const char *aText);

// ---- the sound before the picture ----------------------------------------------

// The threads of this process now, as the back end names them (empty where
// it cannot tell). Called before the sound starts, they are the ones that
// draw: the main thread and the GL driver's.
std::vector<uint64_t> currentThreads();
// Puts aThreads behind the sound: their scheduling priority drops below the
// sound's threads' (and the sound server's), so that when the machine has no
// time to spare the picture slows down and the sound goes on. Threads they
// start later (the scenes' OpenMP team) inherit it where the system passes
// priorities on. Returns how many were lowered.
int putBehindSound(const std::vector<uint64_t> &aThreads);

// ---- for the tools -----------------------------------------------------------

// The command line's words as UTF-8 (on Windows from the wide command line:
// the C runtime's argv is in the code page it started with). Elsewhere argv.
std::vector<std::string> utf8Arguments(int argc, char **argv);
// True when aStream is a terminal (or a Windows console).
bool isTerminal(FILE *aStream);
// Standard output without line-end translation (Windows' text mode would turn
// every 0x0A byte into 0x0D 0x0A); a broken pipe there is an error to report,
// not a signal that ends the program.
void prepareBinaryOutput();
// True when aProgram ("ffmpeg") is found on PATH, as the child calls look it up.
bool onPath(const char *aProgram);

// Another program, started with its standard input from a pipe this process
// writes and its standard error into a pipe this process reads (no shell).
struct Child {
    FILE *input = nullptr; // write here; close with finishChild
    intptr_t errors = -1;  // read with readChildErrors
    intptr_t handle = -1;  // the process
};
// Starts aArguments[0] found on PATH. False (errno set) when it could not start.
bool startChild(const std::vector<std::string> &aArguments, Child *aChild);
// Reads what the child wrote on its standard error; 0 at its end, -1 on error.
long readChildErrors(Child &aChild, char *aBuffer, size_t aBytes);
// Waits for the child (after its input is closed) and closes the error pipe.
// Empty when it ended with status 0, else how it ended ("status 1",
// "signal 9", "not waited for: ...").
std::string waitChild(Child &aChild);

} // namespace platform
