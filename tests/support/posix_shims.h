// posix_shims.h - the few POSIX calls the tests use, for the Windows build
// (the test programs run under Wine there). Elsewhere the C library has them.
#pragma once

#if defined(_WIN32)
#include <io.h>

#include <cstdlib>
#include <cstring>

inline int setenv(const char *aName, const char *aValue, int aOverwrite) {
    if (!aOverwrite && std::getenv(aName)) return 0;
    return _putenv_s(aName, aValue); // also the process environment SDL reads
}
inline int unsetenv(const char *aName) { return _putenv_s(aName, ""); }

#endif
