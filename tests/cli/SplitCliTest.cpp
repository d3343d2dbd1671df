// `pictamber-cli split` run as a program: its options, the final "/" it adds to the folder, the
// completion text on standard output, and its exit statuses.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/RunCli.h"
#include "gif/GifBuilder.h"


namespace {

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::Outcome;
using test_support::ReadFile;
using test_support::RunCli;
using test_support::FramePlan;
using test_support::GifBuilder;



// Every test starts from its own folder holding clip.gif, text.gif and an empty out folder; the
// tests then look only at what lands in out, through Written.
class CliSplit : public test_support::TempFolderTest {
protected:
    void SetUp() override {
        // Wrapping the base SetUp stops this one as soon as mkdtemp fails, before m_Dir is used in
        // a path.
        ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
        // A 4 x 3 clip with a black and white global table and two frames: a full-screen frame of
        // index 0 and a 2 x 2 checker placed at (2, 1), so it covers columns 2 to 3 and rows 1 to
        // 2. The first test reports 100 ms for this clip.
        const Bytes gif = GifBuilder()
                              .Screen(4, 3)
                              .GlobalTable({0, 0, 0, 255, 255, 255})
                              .Control(0, 10, 0)
                              .Frame(FramePlan(4, 3, Bytes(12, 0)))
                              .Frame(FramePlan(2, 2, {1, 0, 0, 1}).At(2, 1))
                              .Build();
        // Written in binary mode so the GIF bytes reach the file unchanged.
        std::ofstream(m_Dir + "/clip.gif", std::ios::binary)
            .write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
        // A file with a GIF name but no GIF inside. It gives the signature error and also stands
        // where a folder is expected.
        std::ofstream(m_Dir + "/text.gif") << "not a picture";
        fs::create_directory(m_Dir + "/out");
    }

    Outcome Run(const std::vector<std::string>& args) { return RunCli(args); }

    // Lists the top level of out only; an empty set means the run wrote nothing there.
    std::set<std::string> Written() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_Dir + "/out")) names.insert(entry.path().filename().string());
        return names;
    }

};

TEST_F(CliSplit, FolderGetsItsFinalSlashAndTheTextGoesToStandardOutput) {
    // The folder is given without a final "/", yet the pictures must land inside it rather than
    // beside it.
    const Outcome run = Run({"split", m_Dir + "/clip.gif", m_Dir + "/out"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "分解完毕,共2个图片 帧速率:100毫秒\n");
    EXPECT_EQ(run.Err, "");
    // One picture per frame, numbered from 1, in the default bmp format, plus the log.
    EXPECT_EQ(Written(), (std::set<std::string>{"clip_1.bmp", "clip_2.bmp", "log.txt"}));
}

TEST_F(CliSplit, OptionsChooseFormatCanvasAndKey) {
    // The options come before the two paths, and this time the folder already ends in "/".
    const Outcome run = Run({"split", "--format", "png", "--canvas", "--transparent-white", m_Dir + "/clip.gif", m_Dir + "/out/"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Written(), (std::set<std::string>{"clip_1.png", "clip_2.png", "log.txt"}));
    // The second frame on the 4 x 3 canvas, with a tRNS chunk for white.
    const std::string png = ReadFile(m_Dir + "/out/clip_2.png");
    // 33 bytes cover the 8-byte PNG signature and the whole IHDR chunk: 4 length, 4 type, 13 data,
    // 4 CRC.
    ASSERT_GT(png.size(), 33u);
    // Bytes 16 to 23 are the IHDR width and height, big-endian. A 4 x 3 size means the 2 x 2 frame
    // was put on the full canvas.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\4\0\0\0\3", 8));
    EXPECT_NE(png.find(std::string("tRNS\0\xFF\0\xFF\0\xFF", 10)), std::string::npos);

    // The "=" form of the option. The png files of the first run are still there, so only the new
    // jpg is checked.
    ASSERT_EQ(Run({"split", "--format=jpg", m_Dir + "/clip.gif", m_Dir + "/out"}).Status, 0);
    EXPECT_TRUE(Written().count("clip_1.jpg"));
}

TEST_F(CliSplit, ComposedFramesHaveTheScreensSize) {
    const Outcome run = Run({"split", "--composed", "--format", "png", m_Dir + "/clip.gif", m_Dir + "/out"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Written(), (std::set<std::string>{"clip_1.png", "clip_2.png", "log.txt"}));
    for (const char* name : {"/out/clip_1.png", "/out/clip_2.png"}) {
        const std::string png = ReadFile(m_Dir + name);
        ASSERT_GT(png.size(), 33u);
        // Composing gives every frame the screen's 4 x 3 size, the partial second frame included.
        EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\4\0\0\0\3", 8)) << name;
    }
}

// Each mistake is named on the first line, then comes the usage.
TEST_F(CliSplit, UsageErrorsNameTheMistakeAndWriteNothing) {
    const std::string gif = m_Dir + "/clip.gif", out = m_Dir + "/out";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"split"}, "no GIF file and no folder"},
        {{"split", gif}, "no folder to write the pictures in"},
        {{"split", "--format", "gif", gif, out}, "--format takes bmp, jpg or png, not 'gif'"},
        {{"split", "--format=gif", gif, out}, "--format takes bmp, jpg or png, not 'gif'"},
        {{"split", "--format"}, "--format needs a value"},
        {{"split", "--colour", gif, out}, "unknown option '--colour'"},
        {{"split", "-", gif, out}, "unknown option '-'"},
        {{"split", "--canvas=yes", gif, out}, "--canvas takes no value"},
        {{"split", "", out}, "the GIF file name is empty"},
        {{"split", gif, ""}, "the folder name is empty"},
        {{"split", gif, out, "extra"}, "one GIF file and one folder only, not also 'extra'"},
        {{"split", "--canvas", "--composed", gif, out}, "--composed and --canvas cannot go together"},
    };
    for (const auto& [args, reason] : cases) {
        const Outcome run = Run(args);
        EXPECT_EQ(run.Status, 2) << reason;
        // rfind from position 0 returning 0 means the error text starts with the command, the
        // reason and then the usage.
        EXPECT_EQ(run.Err.rfind("pictamber-cli split: " + reason + "\nUsage: pictamber-cli split", 0), 0u) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
    // No usage error may create anything in out.
    EXPECT_TRUE(Written().empty());
}

TEST_F(CliSplit, FailureGivesItsTextAndStatusOne) {
    Outcome run = Run({"split", m_Dir + "/text.gif", m_Dir + "/out"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "Invalid GIF signature\n");
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(Written().empty());

    // A trailing "/" after a regular file. Writing the first picture under it fails, and the error
    // names that full path.
    run = Run({"split", m_Dir + "/clip.gif", m_Dir + "/text.gif/"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find(m_Dir + "/text.gif/clip_1.bmp"), std::string::npos) << run.Err;
}

}  // namespace
