// Where the demo finds assets/: the working directory first, then beside the
// executable, its parent, and the installed data folder.
#include "platform/platform.h"
#include "shell/lifetime.h"
#include "shell/shell.h"

#include <gtest/gtest.h>
#include "posix_shims.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// A scratch tree: work/ is the working directory, prefix/bin/ holds the
// "executable". Restores the working directory afterwards.
class AssetLookup : public ::testing::Test {
protected:
    void SetUp() override {
        saved = fs::current_path();
        // The system's temporary folder, which on Windows lies in the user's
        // profile, whose name need not be ASCII.
        root = fs::temp_directory_path() / ("vrom_assets_" + std::to_string(std::random_device()()));
        ASSERT_TRUE(fs::create_directories(root / "work"));
        fs::create_directories(root / "prefix" / "bin");
        fs::current_path(root / "work");
        exeDir = text(root / "prefix" / "bin");
    }
    void TearDown() override {
        fs::current_path(saved);
        fs::remove_all(root);
    }
    std::string found() { return findAssetDir(assetSearchPath(exeDir)); }
    // An assets folder of the demo's: it holds the marker file.
    static void makeAssets(const fs::path &dir) {
        fs::create_directories(dir);
        std::ofstream(dir / ASSET_MARKER) << "the demo's";
    }

    fs::path saved, root;
    std::string exeDir;
    // A path as the demo spells it: UTF-8 on every platform.
    static std::string text(const fs::path &aPath) { return platform::utf8FromPath(aPath); }
    // The assets folder beside the executable, as the search spells it.
    std::string besideExe() const { return text((platform::pathFromUtf8(exeDir) / "assets").lexically_normal()); }
};

TEST_F(AssetLookup, SearchOrder) {
    const std::vector<std::string> places = assetSearchPath(exeDir);
#if defined(_WIN32) // beside the executable only: no installed data folder
    ASSERT_EQ(places.size(), 4u);
#else
    ASSERT_EQ(places.size(), 5u);
    EXPECT_TRUE(places[4].ends_with("/share/vrom2022/assets")) << places[4];
#endif
    EXPECT_EQ(places[0], "assets");
    EXPECT_EQ(places[1], besideExe());
    EXPECT_EQ(places[2], text(root / "prefix" / "assets"));
    EXPECT_EQ(places[3], text(root / "prefix" / "share" / "vrom2022" / "assets"));

    // With no executable folder only the working directory and the data folder.
    const std::vector<std::string> bare = assetSearchPath("");
    ASSERT_EQ(bare.size(), places.size() - 3);
    EXPECT_EQ(bare[0], "assets");
    if (bare.size() > 1) {
        EXPECT_EQ(bare[1], places[4]);
    }
}

// Each nearer place wins over every farther one, as it appears.
TEST_F(AssetLookup, NearestPlaceWins) {
    const std::string dataDir = assetSearchPath(exeDir).back();
    if (fs::exists(dataDir)) GTEST_SKIP() << "an installed copy is present: " << dataDir;
    EXPECT_EQ(found(), "");

    makeAssets(root / "prefix" / "share" / "vrom2022" / "assets");
    EXPECT_EQ(found(), text(root / "prefix" / "share" / "vrom2022" / "assets"));

    makeAssets(root / "prefix" / "assets"); // the executable's parent
    EXPECT_EQ(found(), text(root / "prefix" / "assets"));

    makeAssets(root / "prefix" / "bin" / "assets"); // beside the executable
    EXPECT_EQ(found(), besideExe());

    makeAssets(root / "work" / "assets"); // the working directory
    EXPECT_EQ(found(), "assets");
}

TEST_F(AssetLookup, AFileNamedAssetsIsNotAFolder) {
    std::ofstream(root / "work" / "assets") << "not a folder";
    makeAssets(root / "prefix" / "bin" / "assets");
    EXPECT_EQ(found(), besideExe());
}

// An "assets" folder that is not the demo's (empty, a web project's, or one
// whose marker is a folder) is passed over and the search goes on.
TEST_F(AssetLookup, AnotherProjectsAssetsFolderIsPassedOver) {
    makeAssets(root / "prefix" / "share" / "vrom2022" / "assets");
    const std::string installed = text(root / "prefix" / "share" / "vrom2022" / "assets");
    fs::create_directories(root / "work" / "assets");
    EXPECT_EQ(found(), installed) << "an empty assets folder";
    std::ofstream(root / "work" / "assets" / "logo.png") << "a web project's";
    std::ofstream(root / "work" / "assets" / "knot.vs") << "even one with a file of the same name";
    EXPECT_EQ(found(), installed);
    fs::create_directories(root / "work" / "assets" / ASSET_MARKER);
    EXPECT_EQ(found(), installed) << "the marker must be a file";
}

// The repository's own assets folder carries the marker, so the demo started
// from the source tree still reads exactly "assets/NAME".
TEST(AssetMarker, TheShippedAssetsCarryIt) {
    EXPECT_TRUE(fs::is_regular_file(fs::path("assets") / ASSET_MARKER)) << "run from the repository root";
    EXPECT_EQ(findAssetDir({"assets"}), "assets");
}

// The audio part of start-up asks the device for 44100 Hz and 2048-frame
// buffers (SDL's dummy driver grants what it is asked).
TEST(StartAudio, AsksFor44100HzAnd2048FrameBuffers) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    startAudio();
    EXPECT_EQ(audioEngine.mBackendKind, 2u);
    EXPECT_EQ(audioEngine.mSampleRate, 44100u);
    EXPECT_EQ(audioEngine.mBufferFrames, 2048u);
    audioEngine.shutdown();
}
} // namespace
