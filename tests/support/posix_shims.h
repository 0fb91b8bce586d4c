// posix_shims.h - the few POSIX calls the tests use, for the Windows build
// (the test programs run under Wine there). Elsewhere the C library has them.
#pragma once

#if defined(_WIN32)
#include <direct.h>
#include <io.h>

#include <cstdlib>
#include <cstring>

inline int setenv(const char *aName, const char *aValue, int aOverwrite) {
    if (!aOverwrite && std::getenv(aName)) return 0;
    return _putenv_s(aName, aValue); // also the process environment SDL reads
}
inline int unsetenv(const char *aName) { return _putenv_s(aName, ""); }

// "/tmp/name_XXXXXX" becomes a new folder under the Windows temporary folder.
inline char *mkdtemp(char *aPattern) {
    char *name = std::strrchr(aPattern, '/');
    name = name ? name + 1 : aPattern;
    const char *temp = std::getenv("TEMP");
    static char made[512];
    for (int attempt = 0; attempt < 100; ++attempt) {
        char candidate[128];
        std::strncpy(candidate, name, sizeof candidate - 1);
        candidate[sizeof candidate - 1] = '\0';
        if (_mktemp_s(candidate, std::strlen(candidate) + 1) != 0) return nullptr;
        std::snprintf(made, sizeof made, "%s\\%s", temp ? temp : ".", candidate);
        if (_mkdir(made) == 0) return std::strcpy(aPattern, made) ? made : nullptr;
    }
    return nullptr;
}
#endif
