// The one translation unit that holds stb_vorbis's implementation.
//
// It is compiled from a copy of Debian's header made at configure time
// (src/audio/CMakeLists.txt) that differs in one line: opening a stream no
// longer fills the decoder's global CRC table anew. Debian's decoder does so
// at every open, while other decoders read the table (a stream's length, a
// looping voice's seek on the audio thread): the same values each time, but
// a data race all the same. Here the table is filled once and only read
// after that: by murmelFillVorbisTables, which the engine calls (through a
// function-local static, once) before its first open, so that an open from
// a static initialiser finds it filled whatever the link order; and before
// main, for a program that calls stb_vorbis itself.
#include "stb_vorbis_once.h"

void murmelFillVorbisTables(void) { crc32_init(); }

__attribute__((constructor)) static void fillCrcTableBeforeMain(void) { crc32_init(); }
