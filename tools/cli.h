// cli.h - the tools' command lines: the words in UTF-8, --help, and numbers
// (a whole text that is a number within a range, or nothing).
//
// Threads: any. Units: whatever the option counts.
#pragma once

#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Replaces argc and argv with the command line's words in UTF-8 for as long
// as it lives (on Windows the C runtime's argv is in its start-up code page,
// and file names outside it would be lost).
class Utf8CommandLine {
public:
    Utf8CommandLine(int &argc, char **&argv) : mWords(platform::utf8Arguments(argc, argv)) {
        for (std::string &word : mWords) mPointers.push_back(word.data());
        argc = static_cast<int>(mWords.size());
        mPointers.push_back(nullptr);
        argv = mPointers.data();
    }

private:
    std::vector<std::string> mWords;
    std::vector<char *> mPointers;
};

// True when the command line asks for the usage: --help or -h anywhere. The
// tool then prints its usage on standard output and ends with status 0.
inline bool asksForHelp(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") return true;
    return false;
}

// A whole decimal integer in lo..hi; false (and *out untouched) otherwise.
inline bool parseInteger(const char *text, int64_t lo, int64_t hi, int64_t *out) {
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A whole number (as strtod reads it, NaN excluded) in lo..hi.
inline bool parseNumber(const char *text, double lo, double hi, double *out) {
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno || end == text || *end || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}
