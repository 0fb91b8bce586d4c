// gl_loader.cpp - the GL entry points, looked up once the context exists, and
// the check that the context offers what the demo calls.
#include "platform/platform.h"
#include "shell/shell.h"

#include <glad/gl.h>

#include <cstdio>

namespace {
// Every GL function the demo and its tools call, with the pointer glad fills
// in for it. All of them are in OpenGL 3.3.
struct EntryPoint {
    // The function's name as the table lists it, the text reported when its pointer is still null.
    const char *name;
    // The address of glad's pointer variable, not its value, so the scan after gladLoadGL reads
    // what the lookup filled in rather than the null it held when this table was built.
    const void *const *pointer;
};
// Turns the function name into text and takes the address of glad's matching variable:
// VROM_ENTRY(glClear) gives {"glClear", &glad_glClear}.
#define VROM_ENTRY(f) EntryPoint{#f, reinterpret_cast<const void *const *>(&glad_##f)}
// The loop stops at the first null entry, so this order decides which missing function is named
// when several are missing.
const EntryPoint ENTRY_POINTS[] = {
    VROM_ENTRY(glActiveTexture), VROM_ENTRY(glAttachShader), VROM_ENTRY(glBeginQuery),
    VROM_ENTRY(glBindBuffer), VROM_ENTRY(glBindFramebuffer), VROM_ENTRY(glBindRenderbuffer),
    VROM_ENTRY(glBindTexture), VROM_ENTRY(glBindVertexArray), VROM_ENTRY(glBufferData),
    VROM_ENTRY(glCheckFramebufferStatus), VROM_ENTRY(glClear), VROM_ENTRY(glClearColor),
    VROM_ENTRY(glClearDepth), VROM_ENTRY(glCompileShader), VROM_ENTRY(glCreateProgram),
    VROM_ENTRY(glCreateShader), VROM_ENTRY(glCullFace), VROM_ENTRY(glDeleteBuffers),
    VROM_ENTRY(glDeleteFramebuffers), VROM_ENTRY(glDeleteRenderbuffers), VROM_ENTRY(glDeleteTextures),
    VROM_ENTRY(glDeleteVertexArrays), VROM_ENTRY(glDisableVertexAttribArray), VROM_ENTRY(glDrawBuffer),
    VROM_ENTRY(glDrawBuffers), VROM_ENTRY(glDrawElements), VROM_ENTRY(glDrawElementsInstanced),
    VROM_ENTRY(glEnable), VROM_ENTRY(glEnableVertexAttribArray), VROM_ENTRY(glEndQuery),
    VROM_ENTRY(glFinish), VROM_ENTRY(glFramebufferRenderbuffer), VROM_ENTRY(glFramebufferTexture2D),
    VROM_ENTRY(glGenBuffers), VROM_ENTRY(glGenFramebuffers), VROM_ENTRY(glGenQueries),
    VROM_ENTRY(glGenRenderbuffers), VROM_ENTRY(glGenTextures), VROM_ENTRY(glGenVertexArrays),
    VROM_ENTRY(glGenerateMipmap), VROM_ENTRY(glGetError), VROM_ENTRY(glGetIntegerv),
    VROM_ENTRY(glGetProgramInfoLog), VROM_ENTRY(glGetProgramiv), VROM_ENTRY(glGetQueryObjectiv),
    VROM_ENTRY(glGetQueryObjectui64v), VROM_ENTRY(glGetQueryObjectuiv), VROM_ENTRY(glGetShaderInfoLog),
    VROM_ENTRY(glGetShaderiv), VROM_ENTRY(glGetString), VROM_ENTRY(glGetUniformLocation),
    VROM_ENTRY(glLinkProgram), VROM_ENTRY(glMapBuffer), VROM_ENTRY(glPixelStorei),
    VROM_ENTRY(glReadBuffer), VROM_ENTRY(glReadPixels), VROM_ENTRY(glRenderbufferStorage),
    VROM_ENTRY(glShaderSource), VROM_ENTRY(glTexImage2D), VROM_ENTRY(glTexParameterf),
    VROM_ENTRY(glTexParameteri), VROM_ENTRY(glUniform1i), VROM_ENTRY(glUniform4fv),
    VROM_ENTRY(glUniformMatrix4fv), VROM_ENTRY(glUnmapBuffer), VROM_ENTRY(glUseProgram),
    VROM_ENTRY(glVertexAttribDivisor), VROM_ENTRY(glVertexAttribPointer), VROM_ENTRY(glViewport),
};
#undef VROM_ENTRY
} // namespace

std::string glShortfall(int aMajor, int aMinor, const char *aVersionText, const char *aMissingEntryPoint) {
    // "no OpenGL version" for major 0; otherwise, for example, "OpenGL 3.1 (3.1 Mesa ...)", with
    // the bracket left out when aVersionText is null.
    const std::string found = aMajor == 0 ? std::string("no OpenGL version")
                                          : "OpenGL " + std::to_string(aMajor) + "." + std::to_string(aMinor) +
                                                (aVersionText ? std::string(" (") + aVersionText + ")" : "");
    // Compares versions as major * 10 + minor against 33: 3.1 gives 31 and is reported too old,
    // while 4.0 gives 40 and passes. The version check comes first, so a context that is too old
    // is never also blamed for a missing entry point.
    if (aMajor * 10 + aMinor < GL_NEEDED_MAJOR * 10 + GL_NEEDED_MINOR)
        return found + " found; the show needs OpenGL " + std::to_string(GL_NEEDED_MAJOR) + "." +
               std::to_string(GL_NEEDED_MINOR);
    if (aMissingEntryPoint) return found + " found, but it lacks " + aMissingEntryPoint;
    return "";
}

std::string loadGlEntryPoints() {
    // The platform holds the system's GL library only while glad looks up.
    int version = 0;
    // The lambda captures nothing and returns the packed version gladLoadGL gives through the void
    // pointer; a non-empty result is the platform's reason the GL library could not be reached.
    const std::string unreachable = platform::withGlLookup(
        [](platform::GlLookup aLookup, void *aVersion) {
            *static_cast<int *>(aVersion) = gladLoadGL(reinterpret_cast<GLADloadfunc>(aLookup));
        },
        &version);
    if (!unreachable.empty()) return unreachable;
    // A failed gladLoadGL returns 0, which splits into 0.0, the "none found" case of glShortfall.
    const int major = GLAD_VERSION_MAJOR(version), minor = GLAD_VERSION_MINOR(version);
    const char *text = nullptr;
    // The version text is read only when loading succeeded and glad found glGetString, so a null
    // pointer is never called.
    if (version != 0 && glad_glGetString)
        text = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    const char *missing = nullptr;
    for (const EntryPoint &entry : ENTRY_POINTS)
        if (!*entry.pointer) {
            missing = entry.name;
            break;
        }
    return glShortfall(major, minor, text, missing);
}
