// windows_env.exe [NAME=VALUE ...] PROGRAM [ARGUMENTS ...] - runs PROGRAM as
// a Windows session would: with Windows' own environment variables only, and
// the NAME=VALUE pairs given.
//
// Wine hands a Windows program the whole Linux environment (DISPLAY,
// WAYLAND_DISPLAY, XDG_RUNTIME_DIR, PULSE_SERVER, HOME, SHELL, ...), which no
// Windows PC has, and a program that asks it would pass tests it fails on
// Windows. This launcher keeps the variables a Windows session sets (and
// Wine's own WINE* ones) and drops the rest. Wine's own connections (the X
// server, the sound server) are made on its Unix side and are unaffected.
//
// The standard handles are passed on; the exit code is PROGRAM's (or 127
// when it cannot be started). Built by the Windows build for its tests.
#include <windows.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// The variables of a Windows session (compared without regard to case).
static const wchar_t *const WINDOWS_VARIABLES[] = {
    L"ALLUSERSPROFILE", L"APPDATA", L"CommonProgramFiles", L"CommonProgramFiles(x86)", L"CommonProgramW6432",
    L"COMPUTERNAME", L"ComSpec", L"HOMEDRIVE", L"HOMEPATH", L"LOCALAPPDATA", L"LOGONSERVER",
    L"NUMBER_OF_PROCESSORS", L"OS", L"Path", L"PATHEXT", L"PROCESSOR_ARCHITECTURE", L"PROCESSOR_IDENTIFIER",
    L"PROCESSOR_LEVEL", L"PROCESSOR_REVISION", L"ProgramData", L"ProgramFiles", L"ProgramFiles(x86)",
    L"ProgramW6432", L"PROMPT", L"PUBLIC", L"SystemDrive", L"SystemRoot", L"TEMP", L"TMP", L"USERDOMAIN",
    L"USERNAME", L"USERPROFILE", L"windir", L"SESSIONNAME", L"CLIENTNAME",
};

static int kept(const wchar_t *entry) {
    const wchar_t *equals = wcschr(entry + 1, L'='); // "=C:" style entries start with '='
    if (!equals) return 0;
    const size_t length = (size_t)(equals - entry);
    if (entry[0] == L'=') return 1; // the per-drive current folders
    if (length > 4 && _wcsnicmp(entry, L"WINE", 4) == 0) return 1;
    for (size_t i = 0; i < sizeof WINDOWS_VARIABLES / sizeof WINDOWS_VARIABLES[0]; ++i)
        if (wcslen(WINDOWS_VARIABLES[i]) == length && _wcsnicmp(entry, WINDOWS_VARIABLES[i], length) == 0) return 1;
    return 0;
}

// Appends aWord to aLine as CommandLineToArgvW reads it back: in quotes when
// it holds a space, a tab or a quote (or is empty), with the backslashes
// before a quote, and before the closing quote, doubled.
static void appendQuoted(wchar_t *aLine, const wchar_t *aWord) {
    if (*aWord && !wcspbrk(aWord, L" \t\"")) {
        wcscat(aLine, aWord);
        return;
    }
    wchar_t *out = aLine + wcslen(aLine);
    *out++ = L'"';
    for (const wchar_t *p = aWord;; ++p) {
        size_t backslashes = 0;
        while (*p == L'\\') ++p, ++backslashes;
        if (!*p) {
            for (size_t i = 0; i < 2 * backslashes; ++i) *out++ = L'\\';
            break;
        }
        const size_t doubled = *p == L'"' ? 2 * backslashes + 1 : backslashes;
        for (size_t i = 0; i < doubled; ++i) *out++ = L'\\';
        *out++ = *p;
    }
    *out++ = L'"';
    *out = 0;
}

int main(void) {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 127;
    int first = 1;
    while (first < argc && wcschr(argv[first], L'=') && argv[first][0] != L'=') ++first;
    if (first >= argc) return 127;

    // The environment block: the kept variables, then the given pairs.
    wchar_t *current = GetEnvironmentStringsW();
    size_t size = 1;
    for (const wchar_t *e = current; *e; e += wcslen(e) + 1) size += wcslen(e) + 1;
    for (int i = 1; i < first; ++i) size += wcslen(argv[i]) + 1;
    wchar_t *block = calloc(size, sizeof(wchar_t)), *at = block;
    for (const wchar_t *e = current; *e; e += wcslen(e) + 1) {
        if (!kept(e)) continue;
        int replaced = 0;
        for (int i = 1; i < first && !replaced; ++i) {
            const size_t name = (size_t)(wcschr(argv[i], L'=') - argv[i]);
            replaced = _wcsnicmp(e, argv[i], name + 1) == 0;
        }
        if (replaced) continue;
        wcscpy(at, e);
        at += wcslen(e) + 1;
    }
    for (int i = 1; i < first; ++i) {
        wcscpy(at, argv[i]);
        at += wcslen(argv[i]) + 1;
    }
    *at = 0;
    FreeEnvironmentStringsW(current);

    size_t lineSize = 1;
    for (int i = first; i < argc; ++i) lineSize += 3 * wcslen(argv[i]) + 4;
    wchar_t *line = calloc(lineSize, sizeof(wchar_t));
    for (int i = first; i < argc; ++i) {
        if (i > first) wcscat(line, L" ");
        appendQuoted(line, argv[i]);
    }

    STARTUPINFOW startup = {sizeof startup};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, CREATE_UNICODE_ENVIRONMENT, block, NULL, &startup, &process))
        return 127;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 127;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)code;
}
