// Shader programs from files: line ends, compile and link reports, the link
// retry and its limit, uniforms by name.
#include "gl_context.h"
#include "platform/platform.h"
#include "st/st.h"

#include <glad/gl.h>

#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
namespace fs = std::filesystem;

// The reference vertex source with LF line ends. The CRLF and CR-only variants are made from it
// with replaceAll, and the compiled LF file must reach GL as exactly this text.
const char *VERTEX_LF = "#version 330\n"
                        "layout(location = 1) in vec3 position;\n"
                        "uniform mat4 mvp;\n"
                        "void main() { gl_Position = mvp * vec4(position, 1.0); }\n";
// "unused" is declared but never read by main, so the linker may drop it.
// UniformsByNameAndBadNames relies on that to get location -1 for it.
const char *FRAGMENT_LF = "#version 330\n"
                          "out vec4 color;\n"
                          "uniform vec4 tint;\n"
                          "uniform vec4 unused;\n"
                          "void main() { color = tint; }\n";

// Moves `at` past the inserted text, so a replacement that contains `from` is never searched
// again. For example, "a\nb" with "\n" to "\r\n" replaces at 1, goes on from 3 and stops, instead
// of looping on the new "\n".
std::string replaceAll(std::string s, const std::string &from, const std::string &to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

class Shaders : public GlTest {
protected:
    fs::path dir;
    void SetUp() override {
        GlTest::SetUp();
        // A folder named after the process id, so test processes running side by side do not share
        // shader files.
        dir = fs::temp_directory_path() / ("st_shader_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // st::linkFailures is global, so it is reset here or one test's link failures would count
        // towards the next test's limit.
        st::linkFailures = 0;
    }
    void TearDown() override {
        fs::remove_all(dir);
        GlTest::TearDown();
    }
    std::string write(const std::string &name, const std::string &text) {
        const fs::path path = dir / name;
        // Binary mode writes CR and LF bytes exactly as given, with no line-end translation on
        // Windows.
        std::ofstream(path, std::ios::binary) << text;
        return platform::utf8FromPath(path);
    }
    static std::string sourceSeenByGl(GLuint shader) {
        GLint length = 0;
        glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
        // GL_SHADER_SOURCE_LENGTH counts the terminating null. At least one byte is allocated so
        // the buffer can be written when the length is 0.
        std::string text(static_cast<size_t>(length > 0 ? length : 1), '\0');
        glGetShaderSource(shader, length, nullptr, text.data());
        // Going through c_str() cuts the string at the first null, so the terminator GL wrote is
        // not part of the compared text.
        return text.c_str();
    }
    static GLint compiled(GLuint shader) {
        GLint status = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        return status;
    }
};

TEST_F(Shaders, CrLfFileCompilesAsItsLfTwin) {
    st::Shader lf{}, crlf{};
    lf.init(write("lf.vs", VERTEX_LF).c_str(), write("lf.fs", FRAGMENT_LF).c_str());
    crlf.init(write("crlf.vs", replaceAll(VERTEX_LF, "\n", "\r\n")).c_str(),
              write("crlf.fs", replaceAll(FRAGMENT_LF, "\n", "\r\n")).c_str());
    EXPECT_TRUE(capturedBoxes().empty());
    // Both CRLF files compile and link with no box, and the vertex source GL sees equals the LF
    // text byte for byte, so each CRLF pair is read as one LF.
    EXPECT_EQ(sourceSeenByGl(crlf.vertexShader), sourceSeenByGl(lf.vertexShader));
    EXPECT_EQ(sourceSeenByGl(lf.vertexShader), VERTEX_LF);
    GLint linked = 0;
    glGetProgramiv(crlf.program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
}

TEST_F(Shaders, CrOnlyFileReachesGlWithItsLinesJoined) {
    st::Shader record{};
    record.vertexShader = glCreateShader(GL_VERTEX_SHADER);
    const std::string path = write("cr.vs", replaceAll(VERTEX_LF, "\n", "\r"));
    record.compileFile(record.vertexShader, path.c_str());
    // A lone CR is removed rather than turned into LF, so the lines join and GL sees the text with
    // no line breaks.
    EXPECT_EQ(sourceSeenByGl(record.vertexShader), replaceAll(VERTEX_LF, "\n", ""));
    // "#version 330layout..." does not compile: the log is shown under the path.
    ASSERT_EQ(capturedBoxes().size(), 1u);
    EXPECT_EQ(capturedBoxes()[0].caption, path);
    EXPECT_FALSE(capturedBoxes()[0].text.empty());
}

TEST_F(Shaders, ThousandsOfCarriageReturnsNeverOverflowThePieceTables) {
    std::string text = "#version 330\r\n";
    for (int i = 0; i < 3000; ++i) text += "// line\r\n";
    text += "void main() { gl_Position = vec4(0.0); }\r\n";
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    st::Shader record{};
    // 3000 CRLF lines drive the line-end handling through thousands of pieces. The result must
    // compile with no CR left in the source GL keeps.
    record.compileSource(shader, text.data(), "many lines");
    EXPECT_TRUE(capturedBoxes().empty());
    EXPECT_EQ(compiled(shader), GL_TRUE);
    EXPECT_EQ(sourceSeenByGl(shader).find('\r'), std::string::npos);
    glDeleteShader(shader);
}

TEST_F(Shaders, UnreadableFilesAreSilentAndLeaveTheShaderUncompiled) {
    st::Shader record{};
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    record.compileFile(shader, platform::utf8FromPath(dir / "missing.vs").c_str());
    // A directory opens but gives no size, so it takes the same silent path as a missing file: no
    // box, no source, and the compile status stays GL_FALSE.
    record.compileFile(shader, platform::utf8FromPath(dir).c_str()); // a directory: no size to tell
    EXPECT_TRUE(capturedBoxes().empty());
    EXPECT_EQ(sourceSeenByGl(shader), "");
    EXPECT_EQ(compiled(shader), GL_FALSE);
    glDeleteShader(shader);
}

// Mends the fragment file while the link failure box is up, as a person might.
std::string mendPath;
void mendOnLinkFailure(const char *caption, const char *text) {
    // Records the box the way the capturing hook does, so the test can count and check it
    // afterwards.
    capturedBoxes().push_back({caption, text});
    if (std::string(caption) == "Shader link failed")
        std::ofstream(mendPath, std::ios::binary) << FRAGMENT_LF;
}

TEST_F(Shaders, LinkThatSucceedsOnARetryLeavesTheCounterAtZero) {
    const std::string vs = write("retry.vs", VERTEX_LF);
    // The fragment file does not exist yet, so the first link fails. The hook writes the file, and
    // the retry inside init then links.
    mendPath = platform::utf8FromPath(dir / "retry.fs"); // missing at first
    platform::setMessageBoxHook(mendOnLinkFailure);
    st::Shader record{};
    record.init(vs.c_str(), mendPath.c_str());
    platform::setMessageBoxHook(nullptr);
    // setMessageBoxHook(nullptr) removed the hook, so the suite's set-up is run again to put the
    // capturing hook back for later tests.
    SetUpTestSuite(); // restore the capturing hook
    ASSERT_EQ(capturedBoxes().size(), 1u);
    EXPECT_EQ(capturedBoxes()[0].caption, "Shader link failed");
    // A successful retry clears the failure count, so only one box was shown.
    EXPECT_EQ(st::linkFailures, 0);
    GLint linked = 0;
    glGetProgramiv(record.program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
}

// Numbers the boxes, so that the output tells how many came in all.
void printBox(const char *caption, const char *) {
    // The counter is static, so each box shown during the run gets the next number, and the last
    // line shows how many boxes came in all.
    static int shown = 0;
    std::fprintf(stderr, "[box %d %s]\n", ++shown, caption);
}

// exit(-1): the status a Windows parent sees is -1, a POSIX one 255.
#if defined(_WIN32)
constexpr int EXIT_MINUS_ONE = -1;
const char *const SEVENTH_BOX_LAST = "\\[box 7 Shader link failed\\]\\s*$";
#else
constexpr int EXIT_MINUS_ONE = 255;
// POSIX regular expressions let '.' cross lines. This pattern demands box 1 first and box 7 at the
// very end of the output.
const char *const SEVENTH_BOX_LAST = "\\[box 1 Shader link failed\\]\n.*\\[box 7 Shader link failed\\]\n$";
#endif

TEST_F(Shaders, SeventhConsecutiveLinkFailureEndsTheProcessWithStatusMinusOne) {
    // With the "threadsafe" style, the death test runs in a fresh run of the test program rather
    // than a plain fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string missing = platform::utf8FromPath(dir / "nothing.vs");
    // Both files are missing, so every link fails and no hook ever mends a file. The child must
    // end with the exit status after the seventh box.
    EXPECT_EXIT(
        {
            platform::setMessageBoxHook(printBox);
            st::Shader record{};
            record.init(missing.c_str(), missing.c_str());
        },
        ::testing::ExitedWithCode(EXIT_MINUS_ONE),
        // The seventh box is the last thing written: exactly seven, then the end.
        // (Windows' simple regular expressions have no '.' across lines.)
        SEVENTH_BOX_LAST);
}

TEST_F(Shaders, UniformsByNameAndBadNames) {
    st::Shader record{};
    record.init(write("u.vs", VERTEX_LF).c_str(), write("u.fs", FRAGMENT_LF).c_str());
    record.bind();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), record.program);

    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    record.setVec4("tint", tint);
    float read[4] = {};
    glGetUniformfv(record.program, record.uniformLocation("tint"), read);
    EXPECT_EQ(read[2], 0.75f);
    EXPECT_TRUE(capturedBoxes().empty());

    // "unused" is optimised away: every set reports it, with location -1.
    record.setVec4("unused", tint);
    record.setVec4("unused", tint);
    ASSERT_EQ(capturedBoxes().size(), 2u);
    for (const CapturedBox &box : capturedBoxes()) {
        // Every box for a bad name has the same caption, which ends in the uniform's name, and the
        // same text.
        EXPECT_EQ(box.caption, "st_shader::114:unused");
        EXPECT_EQ(box.text, "Bad uniform name");
    }
    EXPECT_EQ(record.uniformLocation("unused"), -1);

    st::Shader other{};
    // unbind works without init and sets the current program back to 0.
    other.unbind();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}
} // namespace
