// The one translation unit that holds stb_vorbis's implementation.
//
// It is compiled from a copy of Debian's header made at configure time
// (src/audio/CMakeLists.txt) that differs in one line: opening a stream no
// longer fills the decoder's global CRC table anew. Debian's decoder does so
// at every open, while other decoders read the table (a stream's length, a
// looping voice's seek on the audio thread): the same values each time, but
// a data race all the same. Here the table is filled once, before main and
// before any thread, and only read after that.
#include "stb_vorbis_once.h"

__attribute__((constructor)) static void fillCrcTableOnce(void) { crc32_init(); }
