/* ffmpeg_standin.c - built as tests/ffmpeg.exe for the Windows tests: a
 * stand-in for ffmpeg that vromcap.exe --video finds on PATH and starts with
 * the raw frames on its standard input. It reads that input to its end in
 * binary mode and writes to its last argument (the output file) what it got:
 *     frame bytes: N
 *     sound: PATH (B bytes)
 * PATH being the argument after the second -i (the sound vromcap wrote).
 * So the test sees that the child was started with its arguments quoted
 * whole, was given every byte of every frame, and that its output went where
 * vromcap renames it from. Exits 0, or 1 when it cannot write its output.
 * With VROM_STANDIN_FAIL set it fails as an encoder may: it says so on its
 * standard error and exits 1 without reading a byte. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    if (getenv("VROM_STANDIN_FAIL")) {
        fputs("stand-in: told to fail\n", stderr);
        return 1;
    }
    _setmode(_fileno(stdin), _O_BINARY);
    char buffer[65536];
    unsigned long long bytes = 0;
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes += got;

    const char *sound = "(none)";
    int inputs = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "-i") == 0 && ++inputs == 2) sound = argv[i + 1];
    long soundBytes = -1;
    FILE *wav = fopen(sound, "rb");
    if (wav) {
        fseek(wav, 0, SEEK_END);
        soundBytes = ftell(wav);
        fclose(wav);
    }

    FILE *out = argc > 1 ? fopen(argv[argc - 1], "wb") : NULL;
    if (!out) return 1;
    fprintf(out, "frame bytes: %llu\nsound: %s (%ld bytes)\n", bytes, sound, soundBytes);
    return fclose(out) == 0 ? 0 : 1;
}
