// The platform layer as the demo and its tools use it, on the platform the
// test program was built for (Linux natively, Windows under Wine): file names
// outside ASCII, libraries, the environment, the executable's folder, child
// programs, binary standard output and the real-time class.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#elif defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#endif

namespace fs = std::filesystem;

namespace {
// The platform's shell running one command line; "then" is its separator.
#if defined(_WIN32)
std::vector<std::string> shell(const std::string &aCommand) { return {"cmd", "/c", aCommand}; }
const std::string THEN = " & ";
#else
std::vector<std::string> shell(const std::string &aCommand) { return {"sh", "-c", aCommand}; }
const std::string THEN = "; ";
#endif
} // namespace

TEST(Platform, FileNamesOutsideAsciiAreWrittenAndReadUnderTheirOwnName) {
    const std::string folder = "vrom-platform-Zo\xc3\xab", name = "\xe6\x97\xa5\xe6\x9c\xac m\xc3\xa9lodie.txt";
    const fs::path dir = fs::temp_directory_path() / platform::pathFromUtf8(folder);
    fs::remove_all(dir);
    ASSERT_TRUE(fs::create_directory(dir));
    const fs::path file = dir / platform::pathFromUtf8(name);
    EXPECT_EQ(platform::utf8FromPath(file.filename()), name); // the round trip loses nothing

    FILE *out = platform::openFile(file, "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_GE(std::fputs("Zo\xc3\xab\n", out), 0);
    ASSERT_EQ(std::fclose(out), 0);

    // The folder holds that one file, under the name written.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) names.push_back(platform::utf8FromPath(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{name});
    FILE *in = platform::openFile(file, "rb");
    ASSERT_NE(in, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, in), 5u); // no line-end translation either way
    std::fclose(in);
    EXPECT_STREQ(text, "Zo\xc3\xab\n");
    EXPECT_EQ(platform::openFile(dir / "missing", "rb"), nullptr);
    fs::remove_all(dir);
}

TEST(Platform, LibrariesOpenFindAndClose) {
    void *sdl = platform::openLibrary(platform::sdlLibraryFileName());
    ASSERT_NE(sdl, nullptr) << platform::sdlLibraryFileName();
    EXPECT_NE(platform::findSymbol(sdl, "SDL_OpenAudioDevice"), nullptr);
    EXPECT_EQ(platform::findSymbol(sdl, "SDL_NoSuchFunction"), nullptr);
    platform::closeLibrary(sdl);
    EXPECT_EQ(platform::openLibrary("vrom-no-such-library"), nullptr);
    platform::closeLibrary(nullptr); // ignored
}

TEST(Platform, AnEnvironmentDefaultKeepsTheUsersValue) {
    platform::setEnvironmentDefault("VROM_PLATFORM_TEST_A", "default");
    ASSERT_NE(std::getenv("VROM_PLATFORM_TEST_A"), nullptr);
    EXPECT_STREQ(std::getenv("VROM_PLATFORM_TEST_A"), "default");
    platform::setEnvironmentDefault("VROM_PLATFORM_TEST_A", "another");
    EXPECT_STREQ(std::getenv("VROM_PLATFORM_TEST_A"), "default");
}

TEST(Platform, TheExecutablesFolderHoldsThisProgram) {
    const std::string dir = platform::executableDirectory();
    ASSERT_FALSE(dir.empty());
    const fs::path path = platform::pathFromUtf8(dir);
    EXPECT_TRUE(path.is_absolute()) << dir;
    EXPECT_NE(dir.back(), '/');
#if defined(_WIN32)
    EXPECT_TRUE(fs::exists(path / "platform_test.exe")) << dir;
#else
    EXPECT_TRUE(fs::exists(path / "platform_test")) << dir;
#endif
}

TEST(Platform, AChildProgramTellsHowItEndedAndWhatItSaid) {
    platform::Child child;
    ASSERT_TRUE(platform::startChild(shell("echo oops 1>&2" + THEN + "exit 3"), &child));
    std::string said;
    char buffer[256];
    for (long got; (got = platform::readChildErrors(child, buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(got));
    std::fclose(child.input);
    EXPECT_EQ(platform::waitChild(child), "status 3");
    EXPECT_EQ(said.substr(0, 4), "oops") << said;

    ASSERT_TRUE(platform::startChild(shell("exit 0"), &child));
    std::fclose(child.input);
    while (platform::readChildErrors(child, buffer, sizeof buffer) > 0) {
    }
    EXPECT_EQ(platform::waitChild(child), "");

    EXPECT_FALSE(platform::onPath("vrom-no-such-program"));
    errno = 0;
    EXPECT_FALSE(platform::startChild({"vrom-no-such-program"}, &child));
    EXPECT_EQ(errno, ENOENT);
}

#if defined(_WIN32)
TEST(Platform, BinaryOutputTranslatesNoLineEnds) {
    platform::prepareBinaryOutput();
    // _setmode answers the mode it replaces.
    const int before = _setmode(_fileno(stdout), _O_TEXT);
    _setmode(_fileno(stdout), before);
    EXPECT_EQ(before, _O_BINARY);
}
#endif

#if defined(__linux__)
// The calling thread alone enters the real-time class, and only where the
// session may: root, or a real-time limit above 0. Its children would start
// in the normal class. Elsewhere nothing changes.
TEST(Platform, RealTimeIsTheCallingThreadsAloneAndOnlyWhereAllowed) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &limit), 0);
    const bool allowed = geteuid() == 0 || limit.rlim_cur > 0;
    bool raised = false;
    int policy = -1;
    sched_param param{};
    std::thread mixing([&] {
        raised = platform::raiseToRealTime();
        policy = sched_getscheduler(0);
        sched_getparam(0, &param);
    });
    mixing.join();
    EXPECT_EQ(raised, allowed);
    if (allowed) {
        EXPECT_EQ(policy, SCHED_RR | SCHED_RESET_ON_FORK);
        EXPECT_EQ(param.sched_priority, sched_get_priority_min(SCHED_RR));
    } else {
        EXPECT_EQ(policy, SCHED_OTHER);
    }
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER); // this thread stays as it was
}
#else
// Windows gives a process its real-time class, at the user's choice; no thread asks.
TEST(Platform, NoThreadAsksForRealTimeHere) { EXPECT_FALSE(platform::raiseToRealTime()); }
#endif
