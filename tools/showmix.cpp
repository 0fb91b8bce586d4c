// showmix - the show's sound, mixed offline, as raw samples.
//
//   showmix FILE [--seconds S] [--start T]
//
// Plays the two music tracks as the demo does and mixes S seconds (default
// 10) of the show's sound from show time T (default 0) at 44100 Hz, frame by
// frame at 60 frames a second with the timeline's volumes (as vromcap does),
// and writes it to FILE as 32-bit float stereo, interleaved, little-endian,
// no header. It finds its assets as the demo does. The same program built for
// WebAssembly (the web build, run with node) is compared with this one by the
// tests: the two mixes agree within 1e-6.
//
// Status: 0 done; 2 bad arguments; 1 a failure: a music file missing or
// damaged (each is named), or a write that failed. FILE is written under a
// temporary name and renamed once whole: a failure leaves nothing. A FILE
// that is a pipe or a device is written through, and a symbolic link keeps
// pointing where it did, at the new file.
#include "cli.h"
#include "output_file.h"
#include "shell/lifetime.h"
#include "shell/shell.h"
#include "show/show.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr const char *USAGE = "usage: showmix FILE [--seconds S] [--start T]\n";
constexpr const char *HELP =
    "Mixes the show's sound offline into FILE: raw 32-bit float stereo at 44100 Hz.\n"
    "  --seconds S   this long (default 10)\n"
    "  --start T     from show time T, in 4/3 ms units (default 0)\n"
    "Status: 0 done, 1 a music file or a write that failed, 2 bad arguments.\n";

int usage(const char *problem) {
    std::fprintf(stderr, "showmix: %s\n%s", problem, USAGE);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    platform::connectConsole(); // a console shows the UTF-8 text as such
    const Utf8CommandLine utf8(argc, argv);
    if (asksForHelp(argc, argv)) {
        std::printf("%s%s", USAGE, HELP);
        return 0;
    }
    const char *path = nullptr;
    int64_t seconds = 10, start = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            if (!parseInteger(argv[++i], 1, 3600, &seconds)) return usage("--seconds takes 1 to 3600");
        } else if (a == "--start" && i + 1 < argc) {
            if (!parseInteger(argv[++i], 0, 2000000000, &start)) return usage("--start takes a show time from 0");
        } else if (!path && !a.empty() && a[0] != '-') {
            path = argv[i];
        } else {
            return usage(("unexpected argument " + a).c_str());
        }
    }
    if (!path) return usage("no FILE");
    locateAssets();
    audioEngine.finishBackendSetup(44100, 2048, 1, 2); // no device
    // A silent mix is no mix of the show: a music file it cannot use ends it.
    const std::vector<std::string> problems = loadMusic();
    for (const std::string &problem : problems) std::fprintf(stderr, "showmix: %s\n", problem.c_str());
    if (!problems.empty()) return 1;
    startMusic();
    // A file is written under a temporary name and renamed once whole; a
    // pipe or device is written through (output_file.h).
    OutputFile output;
    FILE *file = output.open(platform::pathFromUtf8(path), OutputFile::Stream::Sequential);
    if (!file) {
        std::fprintf(stderr, "showmix: [%s] cannot be written: %s\n", path, std::strerror(errno));
        return 1;
    }
    struct Out {
        FILE *file;
        bool ok;
        int why; // errno of the first write that failed
        std::vector<float> interleaved;
    } out{file, true, 0, {}};
    mixShowSound(start, seconds * 60, 60, 44100,
                 [](void *user, const float *planar, uint32_t stride, uint32_t count) {
                     auto &o = *static_cast<Out *>(user);
                     if (!o.ok) return;
                     o.interleaved.resize(2 * static_cast<size_t>(count));
                     for (uint32_t i = 0; i < count; ++i)
                         for (uint32_t c = 0; c < 2; ++c) o.interleaved[2 * i + c] = planar[c * stride + i];
                     errno = 0;
                     o.ok = std::fwrite(o.interleaved.data(), 4, o.interleaved.size(), o.file) == o.interleaved.size();
                     if (!o.ok) o.why = errno ? errno : EIO;
                 },
                 &out);
    std::string why;
    if (!out.ok) {
        why = std::strerror(out.why);
        output.abandon();
    }
    if (!out.ok || !output.commit(&why)) {
        std::fprintf(stderr, "showmix: [%s] write failed: %s\n", path, why.c_str());
        return 1;
    }
    return 0;
}
