// platform.cpp - what every back end shares: the message-box hook and the
// assertion report's text.
#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace platform {

namespace {
// Null means no hook, so boxes go to the back end; the hook is read and swapped atomically.
std::atomic<MessageBoxHook> messageBoxHook{nullptr};
} // namespace

void showMessageBox(const char *caption, const char *text) {
    // The hook is loaded once, so a hook swapped in meanwhile does not affect this call.
    if (MessageBoxHook hook = messageBoxHook.load()) {
        hook(caption, text);
        return;
    }
    // Standard error gets "caption: text" only when the back end reports that no box could be
    // shown.
    if (!showBackendBox(caption, text)) std::fprintf(stderr, "%s: %s\n", caption, text);
}

// exchange installs the new hook and returns the old one in one step, so a test can put it back
// afterwards.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook) { return messageBoxHook.exchange(hook); }

#if defined(_WIN32)
FILE *openReaderStream(void *, StreamRead, StreamSeek) { return nullptr; }
#else
namespace {
struct ReaderStream {
    void *reader;
    StreamRead read;
    StreamSeek seek;
};
} // namespace

FILE *openReaderStream(void *aReader, StreamRead aRead, StreamSeek aSeek) {
    // fopencookie keeps only this pointer, so the cookie lives on the heap until fclose runs
    // io.close, which deletes it.
    auto *stream = new ReaderStream{aReader, aRead, aSeek};
    cookie_io_functions_t io{};
    io.read = [](void *aCookie, char *aBuffer, size_t aBytes) -> ssize_t {
        const auto *s = static_cast<ReaderStream *>(aCookie);
        return static_cast<ssize_t>(s->read(s->reader, aBuffer, aBytes));
    };
    // The reader's seek returns the new position, and fopencookie expects it written back through
    // aOffset.
    io.seek = [](void *aCookie, off64_t *aOffset, int aWhence) -> int {
        const auto *s = static_cast<ReaderStream *>(aCookie);
        *aOffset = static_cast<off64_t>(s->seek(s->reader, *aOffset, aWhence));
        return 0;
    };
    io.close = [](void *aCookie) -> int {
        delete static_cast<ReaderStream *>(aCookie);
        return 0;
    };
    FILE *file = fopencookie(stream, "rb", io);
    // When fopencookie fails, io.close never runs, so the cookie is freed here.
    if (!file) delete stream;
    return file;
}
#endif

void reportAssertion(const char *file, int line, const char *expression) {
    char text[512];
    // snprintf stops at 511 characters plus the terminator, so a long path or expression shortens
    // the report instead of overrunning text.
    std::snprintf(text, sizeof text, "%s(%d): assert(%s) failed.\n", file, line, expression);
    debugOutput(text);
    stopForDebugger();
}

} // namespace platform
