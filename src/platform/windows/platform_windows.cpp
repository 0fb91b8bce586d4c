// platform_windows.cpp - the Windows desktop's operating-system services:
// MessageBoxA, dynamic libraries (LoadLibraryA, GetProcAddress, FreeLibrary),
// opengl32.dll's wglGetProcAddress for the GL loader, the debugger channel
// (OutputDebugStringA, DebugBreak), the mixer's critical section, the C
// runtime's floating-point control word, the executable's folder, the
// console of a desktop program, and the tools' child programs
// (CreateProcessW). (The clock and the swap are SDL's: sdl/platform_sdl.cpp.)
//
// Text: the programs' manifest makes UTF-8 the process code page, so every
// ...A function and the C runtime's file calls take the UTF-8 strings the rest
// of the demo uses. Where a wide string is needed it is converted here.
#include "platform/platform.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <float.h>
#include <io.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace platform {

namespace {
std::wstring wide(const std::string &aText) {
    const int chars = MultiByteToWideChar(CP_UTF8, 0, aText.data(), static_cast<int>(aText.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, aText.data(), static_cast<int>(aText.size()), out.data(), chars);
    return out;
}

std::string utf8(const wchar_t *aText, size_t aChars) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, aText, static_cast<int>(aChars), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, aText, static_cast<int>(aChars), out.data(), bytes, nullptr, nullptr);
    return out;
}

// A standard handle that leads somewhere (a console, a file, a pipe).
bool handleUsable(DWORD aWhich) {
    const HANDLE handle = GetStdHandle(aWhich);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The GL lookup in use while withGlLookup runs.
HMODULE glLibrary = nullptr;
PROC(WINAPI *wglLookup)(LPCSTR) = nullptr;

GlProc lookUpGl(const char *aName) {
    PROC proc = wglLookup(aName);
    // Some drivers answer 1, 2, 3 or -1 for "no such function".
    const intptr_t value = reinterpret_cast<intptr_t>(proc);
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1)
        proc = GetProcAddress(glLibrary, aName); // GL 1.1 comes from opengl32.dll's exports
    return reinterpret_cast<GlProc>(proc);
}
} // namespace

// ---- message box, libraries ------------------------------------------------

bool showBackendBox(const char *caption, const char *text) {
    return MessageBoxA(nullptr, text, caption, MB_OK) != 0;
}

void *openLibrary(const char *fileName) { return reinterpret_cast<void *>(LoadLibraryA(fileName)); }

void *findSymbol(void *library, const char *name) {
    return library ? reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

void closeLibrary(void *library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

const char *sdlLibraryFileName() { return "SDL2.dll"; }

// opengl32.dll is loaded, its wglGetProcAddress looked up, the loader run,
// and the library released again: it is held only while the loader runs.
std::string withGlLookup(void (*aLoad)(GlLookup, void *), void *aContext) {
    glLibrary = LoadLibraryA("opengl32.dll");
    if (!glLibrary) return "opengl32.dll cannot be loaded";
    wglLookup = reinterpret_cast<PROC(WINAPI *)(LPCSTR)>(
        reinterpret_cast<void *>(GetProcAddress(glLibrary, "wglGetProcAddress")));
    if (!wglLookup) {
        FreeLibrary(glLibrary);
        glLibrary = nullptr;
        return "opengl32.dll has no wglGetProcAddress";
    }
    aLoad(lookUpGl, aContext);
    FreeLibrary(glLibrary);
    glLibrary = nullptr;
    wglLookup = nullptr;
    return "";
}

// ---- assertion reports ---------------------------------------------------------

void debugOutput(const char *text) {
    OutputDebugStringA(text);
    // Also where a console user or a test reads it.
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// A debugger stops at the break; without one, an unhandled breakpoint would
// bring up the system's crash reporting, so the process aborts instead.
void stopForDebugger() {
    if (IsDebuggerPresent()) DebugBreak();
    std::abort();
}

// ---- the mixer mutex and the mixing thread -----------------------------------

static_assert(sizeof(CRITICAL_SECTION) <= 40 && alignof(CRITICAL_SECTION) <= 8, "Mutex's storage is too small");

Mutex::Mutex() { InitializeCriticalSectionAndSpinCount(reinterpret_cast<CRITICAL_SECTION *>(mSection), 100); }
Mutex::~Mutex() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(mSection)); }
void Mutex::lock() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(mSection)); }
void Mutex::unlock() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(mSection)); }

// Only the denormal-control field of the C runtime's control word changes.
void prepareMixingThread() {
    unsigned int word = 0;
    _controlfp_s(&word, _DN_FLUSH, _MCW_DN);
}

// Windows' real-time class belongs to a whole process, and is the user's to
// give: the thread's own priority (SDL's time-critical one) is what it may ask.
bool raiseToRealTime() { return false; }

// ---- files and the session -------------------------------------------------------

std::string executableDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD chars = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (chars == 0) return {};
        if (chars < path.size()) {
            path.resize(chars);
            break;
        }
        path.resize(path.size() * 2); // cut off: try a longer buffer
    }
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    return utf8(path.data(), slash);
}

bool noDisplayAtAll() { return false; }
const char *invisibleDriverReason() { return "this session has no desktop to show a window on"; }

std::vector<uint64_t> currentThreads() {
    std::vector<uint64_t> threads;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return threads;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) threads.push_back(entry.th32ThreadID);
    CloseHandle(snapshot);
    return threads;
}

// One step below normal: SDL's sound thread runs time-critical (and in the
// multimedia class scheduler's "Pro Audio" task) anyway; this keeps the
// drawing from competing with the other programs' sound, the audio engine's
// own service among them.
int putBehindSound(const std::vector<uint64_t> &aThreads) {
    int lowered = 0;
    for (const uint64_t id : aThreads) {
        const HANDLE thread = OpenThread(THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, static_cast<DWORD>(id));
        if (!thread) continue;
        if (SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL)) ++lowered;
        CloseHandle(thread);
    }
    return lowered;
}

void setEnvironmentDefault(const char *name, const char *value) {
    if (GetEnvironmentVariableA(name, nullptr, 0) != 0) return; // the user's own value stays
    SetEnvironmentVariableA(name, value);
    _putenv_s(name, value); // the C runtime keeps a copy of its own
}

void connectConsole() {
    // The programs' text is UTF-8 (their code page, from the manifest); a
    // console shows it as such only when told, else "Zoë" comes out garbled.
    // It is the console's setting, kept for the rest of its session, as
    // chcp 65001 would.
    SetConsoleOutputCP(CP_UTF8);
    const bool output = handleUsable(STD_OUTPUT_HANDLE), errors = handleUsable(STD_ERROR_HANDLE);
    if (output && errors) return; // sent to a file or pipe, or a console program
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    SetConsoleOutputCP(CP_UTF8);
    if (!output) std::freopen("CONOUT$", "w", stdout);
    if (!errors) std::freopen("CONOUT$", "w", stderr);
}

void explainEnding(const char *aText) {
    std::fprintf(stderr, "%s\n", aText);
    std::fflush(stderr);
    // Started from Explorer, nobody reads standard error.
    if (!GetConsoleWindow()) MessageBoxA(nullptr, aText, "vROm 2022", MB_OK | MB_ICONERROR);
}

// ---- for the tools -----------------------------------------------------------------

std::vector<std::string> utf8Arguments(int argc, char **argv) {
    int count = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words) return {argv, argv + argc};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(utf8(words[i], std::wcslen(words[i])));
    LocalFree(words);
    return out;
}

// A console, not just a character device: the C runtime's _isatty is true
// for NUL too, and "vromcap --pipe DIR > NUL" must be taken.
bool isTerminal(FILE *aStream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(aStream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Windows has no SIGPIPE: a write to a closed pipe fails with an error.
void prepareBinaryOutput() { _setmode(_fileno(stdout), _O_BINARY); }

namespace {
// The program's full path, as CreateProcessW would find it: PATH's folders in
// order, with ".exe" added to a name without it.
std::wstring findOnPath(const char *aProgram) {
    std::wstring name = wide(aProgram);
    if (name.find(L'.') == std::wstring::npos) name += L".exe";
    wchar_t found[MAX_PATH * 4];
    const DWORD chars = SearchPathW(nullptr, name.c_str(), nullptr, MAX_PATH * 4, found, nullptr);
    if (chars == 0 || chars >= MAX_PATH * 4) return {};
    return std::wstring(found, chars);
}

// One word of a command line, quoted so that the C runtime's parser gives it
// back as it is (backslashes before a quote doubled).
std::wstring quoteWord(const std::wstring &aWord) {
    if (!aWord.empty() && aWord.find_first_of(L" \t\n\v\"") == std::wstring::npos) return aWord;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : aWord) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}
} // namespace

bool onPath(const char *aProgram) { return !findOnPath(aProgram).empty(); }

bool startChild(const std::vector<std::string> &aArguments, Child *aChild) {
    const std::wstring program = findOnPath(aArguments.at(0).c_str());
    if (program.empty()) {
        errno = ENOENT;
        return false;
    }
    std::wstring commandLine;
    for (const std::string &word : aArguments) commandLine += (commandLine.empty() ? L"" : L" ") + quoteWord(wide(word));

    // The child's ends are inheritable, ours are not.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inputRead, inputWrite, errorsRead, errorsWrite;
    if (!CreatePipe(&inputRead, &inputWrite, &inherit, 0)) {
        errno = EMFILE;
        return false;
    }
    if (!CreatePipe(&errorsRead, &errorsWrite, &inherit, 0)) {
        CloseHandle(inputRead);
        CloseHandle(inputWrite);
        errno = EMFILE;
        return false;
    }
    SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errorsRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = errorsWrite;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    CloseHandle(inputRead);
    CloseHandle(errorsWrite);
    if (!started) {
        CloseHandle(inputWrite);
        CloseHandle(errorsRead);
        errno = ENOEXEC;
        return false;
    }
    CloseHandle(process.hThread);
    aChild->handle = reinterpret_cast<intptr_t>(process.hProcess);
    aChild->errors = reinterpret_cast<intptr_t>(errorsRead);
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(inputWrite), _O_WRONLY | _O_BINARY);
    aChild->input = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
    return aChild->input != nullptr;
}

long readChildErrors(Child &aChild, char *aBuffer, size_t aBytes) {
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(aChild.errors), aBuffer, static_cast<DWORD>(aBytes), &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<long>(got);
}

std::string waitChild(Child &aChild) {
    const HANDLE process = reinterpret_cast<HANDLE>(aChild.handle);
    DWORD status = 0;
    std::string ended;
    if (aChild.handle == -1) ended = "not waited for: no child";
    else if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &status))
        ended = "not waited for: error " + std::to_string(GetLastError());
    else if (status != 0)
        ended = "status " + std::to_string(static_cast<int>(status));
    if (aChild.handle != -1) CloseHandle(process);
    aChild.handle = -1;
    if (aChild.errors != -1) CloseHandle(reinterpret_cast<HANDLE>(aChild.errors));
    aChild.errors = -1;
    return ended;
}

} // namespace platform
