// Video files as GIF frames: which frames come, with which delays, for the video's own rate, a
// rate asked for and a part of the clip; files that are not videos.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "video/ClipFiles.h"
#include "video/VideoClip.h"

namespace {

namespace fs = std::filesystem;

class VideoClipTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pictamber-video-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_Dir); }
    std::string File(const std::string& name) const { return m_Dir + "/" + name; }

    // The delays of every frame of the clip, each frame checked to be at the video's size.
    static std::vector<int> Delays(const std::string& path, const ClipOptions& options = {}) {
        TVideoClip clip(path, options);
        std::vector<int> delays;
        TBitmap picture;
        int delay = 0;
        while (clip.Next(picture, delay)) {
            EXPECT_EQ(picture.Width(), clip.Info().Width);
            EXPECT_EQ(picture.Height(), clip.Info().Height);
            delays.push_back(delay);
        }
        return delays;
    }

    std::string m_Dir;
};

std::vector<int> Repeat(std::vector<int> pattern, size_t count) {
    std::vector<int> out;
    while (out.size() < count) out.push_back(pattern[out.size() % pattern.size()]);
    return out;
}

TEST(VideoTiming, DelaysFollowOneClockSoTheyAddUpToTheDuration) {
    std::vector<int> delays;
    for (int i = 0; i < 30; ++i) delays.push_back(DelayHundredths(0, i / 30.0, (i + 1) / 30.0));
    EXPECT_EQ(delays, Repeat({3, 3, 4}, 30));
    EXPECT_EQ(DelayHundredths(0.5, 0.5, 0.8), 30);
    EXPECT_EQ(DelayHundredths(0, 0, 1000), 65535) << "the most a frame holds";
}

struct RateCase {
    const char* name;
    double fps;
    ClipOptions options;
    std::vector<int> delays;
};

TEST_F(VideoClipTest, FramesAndDelaysFollowTheTimestamps) {
    const RateCase cases[] = {
        {"20 fps", 20, {}, Repeat({5}, 20)},
        {"25 fps", 25, {}, Repeat({4}, 25)},
        {"30 fps", 30, {}, Repeat({3, 3, 4}, 30)},
        // Frames closer than 20 ms are merged into the one before.
        {"60 fps", 60, {}, Repeat({3, 3, 4}, 30)},
        {"resampled down", 30, {0, std::nullopt, 10.0}, Repeat({10}, 10)},
        {"resampled up", 20, {0, std::nullopt, 40.0}, Repeat({5}, 20)},
        // The frame on screen at the start comes first, shown from the start.
        {"part", 25, {0.5, 0.8, std::nullopt}, {2, 4, 4, 4, 4, 4, 4, 4}},
        {"part resampled", 25, {0.2, 0.6, 5.0}, {20, 20}},
    };
    for (const RateCase& c : cases) {
        const std::string clip = File(std::string(c.name) + ".mp4");
        ASSERT_TRUE(test_files::MakeClip(clip, 32, 24, c.fps, 1)) << c.name;
        const std::vector<int> delays = Delays(clip, c.options);
        EXPECT_EQ(delays, c.delays) << c.name;
    }
}

TEST_F(VideoClipTest, InfoTellsSizeRateDurationAndCount) {
    ASSERT_TRUE(test_files::MakeClip(File("a.mkv"), 40, 30, 25, 2, "ffv1"));
    const VideoInfo info = ReadVideoInfo(File("a.mkv"));
    EXPECT_EQ(info.Width, 40);
    EXPECT_EQ(info.Height, 30);
    EXPECT_DOUBLE_EQ(info.FramesPerSecond, 25);
    EXPECT_NEAR(info.DurationSeconds, 2, 0.05);
    EXPECT_EQ(info.FrameCount, 50);
    EXPECT_TRUE(IsVideoFile(File("a.mkv")));
}

TEST_F(VideoClipTest, WhatIsNotAVideoIsNamedWithItsPath) {
    std::ofstream(File("text.mp4")) << "this is not a video\n";
    ASSERT_TRUE(test_files::MakeSound(File("sound.wav"), 0.5));
    ASSERT_TRUE(test_files::MakeClip(File("clip.mp4"), 32, 24, 25, 1));
    ASSERT_TRUE(test_files::MakeClip(File("still.png"), 32, 24, 25, 0.04, "png"));
    const std::vector<uint8_t> head = [&] {
        std::ifstream file(File("clip.mp4"), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
    }();
    std::ofstream(File("cut.mp4"), std::ios::binary).write(reinterpret_cast<const char*>(head.data()), 600);

    const std::pair<std::string, std::string> cases[] = {
        {File("text.mp4"), kVideoOpenFailed},
        {File("sound.wav"), kVideoWithoutPictures},
        {File("missing.mp4"), kVideoOpenFailed},
        {m_Dir, kVideoOpenFailed},
    };
    for (const auto& [path, text] : cases) {
        EXPECT_FALSE(IsVideoFile(path)) << path;
        try {
            TVideoClip clip(path, {});
            ADD_FAILURE() << path;
        } catch (const EVideoError& e) {
            EXPECT_EQ(std::string(e.what()), text + path);
        }
    }
    EXPECT_FALSE(IsVideoFile(File("still.png"))) << "a picture is read as a picture";
    // A file cut short fails or gives what it holds, never more, never a crash.
    try {
        const std::vector<int> delays = Delays(File("cut.mp4"));
        EXPECT_LE(delays.size(), 25u);
    } catch (const EVideoError& e) {
        EXPECT_TRUE(std::string(e.what()).ends_with(File("cut.mp4"))) << e.what();
    }
    // A part after the end holds nothing.
    try {
        Delays(File("clip.mp4"), {5, std::nullopt, std::nullopt});
        ADD_FAILURE();
    } catch (const EVideoError& e) {
        EXPECT_EQ(std::string(e.what()), kVideoNothingInRange + File("clip.mp4"));
    }
}

}  // namespace
