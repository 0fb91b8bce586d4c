// platform.cpp - what every back end shares: the message-box hook and the
// assertion report's text.
#include "platform/platform.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<MessageBoxHook> messageBoxHook{nullptr};
} // namespace

void showMessageBox(const char *caption, const char *text) {
    if (MessageBoxHook hook = messageBoxHook.load()) {
        hook(caption, text);
        return;
    }
    if (!showBackendBox(caption, text)) std::fprintf(stderr, "%s: %s\n", caption, text);
}

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) { return messageBoxHook.exchange(hook); }

void reportAssertion(const char *file, int line, const char *expression) {
    char text[512];
    std::snprintf(text, sizeof text, "%s(%d): assert(%s) failed.\n", file, line, expression);
    debugOutput(text);
    stopForDebugger();
}

} // namespace platform
