// pictamber-cli run as a program: the info command's text and JSON reports, its exit statuses and
// its usage errors.

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/RunCli.h"
#include "video/ClipFiles.h"
#include "gif/GifBuilder.h"


namespace {

using test_support::Bytes;
using test_support::Outcome;
using test_support::ReadFile;
using test_support::RunCli;
using test_support::FramePlan;
using test_support::GifBuilder;




// Fixture for the info tests: each test writes its GIF through File, which the base class
// supplies, and runs the program on that path.
class CliInfo : public test_support::TempFolderTest {
protected:
    // Adds ".gif" to the name and writes the bytes raw. The ofstream is a temporary, so it is
    // flushed and closed at the end of that statement, before the path is handed to the program.
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = File(name + ".gif");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // A 1 x 1 frame of index 0x61; an interlaced, transparent 2 x 2 frame with its own table;
    // a comment after the last image (an empty frame) closed by a zero; a stray byte instead of
    // the trailer.
    Bytes Sample() const {
        // The two report tests below depend on this layout. The report counts three frames, the
        // last one empty, and three warnings, yet the status stays 0.
        Bytes gif = GifBuilder()
                        .Screen(4, 2)
                        .GlobalTable(test_support::Colors(128))
                        .Frame(FramePlan(1, 1, {0x61}))
                        .Control(0x09, 50, 3)
                        .Frame(FramePlan(2, 2, {4, 5, 6, 7}).At(1, 0).Interlaced().Local(test_support::Colors(8)))
                        .Comment({"end"})
                        .Unfinished();
        gif.insert(gif.end(), {0x00, 0x99});
        return gif;
    }
};

// 64-bit FNV-1a of {4, 5, 6, 7}, worked out once: the frame's indices in row order.
constexpr const char* kSecondFrameHash = "e73e025e53b4e251";

// Text form: one line for the screen, one per frame in file order, the warnings after the frames
// and the count last. The control block comes between the two frames, and only frame 1 reports its
// delay 50, disposal 2 and transparent 3. Frames without one report 0, 0 and "-".
TEST_F(CliInfo, ReportsTheScreenFramesAndWarningsAsText) {
    // The sample is damaged, yet the status is 0: warnings alone do not fail the run.
    const Outcome run = RunCli({"info", Write("sample", Sample())});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out,
              "screen: 4 x 2, 128 global colors\n"
              "frame 0: left 0, top 0, width 1, height 1, interlaced no, local colors 0, delay 0, disposal 0, "
              "transparent -\n"
              "frame 1: left 1, top 0, width 2, height 2, interlaced yes, local colors 8, delay 50, disposal 2, "
              "transparent 3\n"
              "frame 2: left 0, top 0, width 0, height 0, interlaced no, local colors 0, delay 0, disposal 0, "
              "transparent -\n"
              "warning: Invalid extension introducer\n"
              "warning: Unknown GIF block type\n"
              "warning: Invalid Image trailer\n"
              "frames: 3\n");
}

// JSON form of the same sample. The fields are the same in camelCase, a missing transparency is
// null and the warnings form one array. Each frame adds indexHash, the 64-bit FNV-1a of its
// indices written as 16 hex digits.
TEST_F(CliInfo, ReportsTheSameAsOneJsonObject) {
    const Outcome run = RunCli({"info", "--json", Write("sample", Sample())});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Err, "");
    // FNV-1a of the single byte 0x61 and of no bytes are the hash's published test values.
    EXPECT_EQ(run.Out,
              std::string("{\n"
                          "  \"screen\": {\"width\": 4, \"height\": 2, \"globalColors\": 128},\n"
                          "  \"frames\": [\n"
                          "    {\"left\": 0, \"top\": 0, \"width\": 1, \"height\": 1, \"interlaced\": false, "
                          "\"localColors\": 0, \"delay\": 0, \"disposal\": 0, \"transparentIndex\": null, "
                          "\"indexHash\": \"af63dc4c8601ec8c\"},\n"
                          "    {\"left\": 1, \"top\": 0, \"width\": 2, \"height\": 2, \"interlaced\": true, "
                          "\"localColors\": 8, \"delay\": 50, \"disposal\": 2, \"transparentIndex\": 3, "
                          "\"indexHash\": \"") +
                  kSecondFrameHash +
                  "\"},\n"
                  "    {\"left\": 0, \"top\": 0, \"width\": 0, \"height\": 0, \"interlaced\": false, "
                  "\"localColors\": 0, \"delay\": 0, \"disposal\": 0, \"transparentIndex\": null, "
                  "\"indexHash\": \"cbf29ce484222325\"}\n"
                  "  ],\n"
                  "  \"warnings\": [\"Invalid extension introducer\", \"Unknown GIF block type\", \"Invalid Image trailer\"]\n"
                  "}\n");
}

// A frame that declares far more than its data holds is hashed from what it holds, at once.
TEST_F(CliInfo, HashOfAFrameItsDataDidNotFillFollowsTheData) {
    // The first 13 bytes are the GIF header and screen block; the bytes after them form one image
    // block, which the test copies many times.
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                       // 300 frames of 16384 x 16384 whose data ends at once.
                       0x2c, 0, 0, 0, 0, 0, 0x40, 0, 0x40, 0, 2, 0};
    // many keeps the header once, repeats the image block 300 times and ends with the trailer byte
    // 0x3b. The file stays small while its frames declare 300 x 2^28 pixels between them.
    Bytes many(gif.begin(), gif.begin() + 13);
    for (int i = 0; i < 300; ++i) many.insert(many.end(), gif.begin() + 13, gif.end());
    many.push_back(0x3b);
    const Outcome run = RunCli({"info", "--json", Write("declared", many)});
    // On failure the message on standard error is printed, since a nonzero status comes with one
    // there.
    EXPECT_EQ(run.Status, 0) << run.Err;
    // FNV-1a of what the frame holds (its first pixel, 0), its fill index 0 and the 2^28 - 1
    // pixels that take it, little-endian.
    uint64_t hash = 0xcbf29ce484222325ULL;
    // Worked numbers: 16384 x 16384 = 268435456 = 2^28 pixels. One pixel is held, which leaves
    // 268435455 = 0x0FFFFFFF, written little-endian as ff ff ff 0f after the held pixel 0 and the
    // fill index 0. Each step is FNV-1a: XOR the byte in, then multiply by the 64-bit prime,
    // wrapping mod 2^64.
    for (const uint8_t byte : {0, 0, 0xff, 0xff, 0xff, 0x0f}) hash = (hash ^ byte) * 0x100000001b3ULL;
    char expected[17];
    // 16 hex digits plus the terminating zero fill the 17 chars; the leading zeros keep the width
    // the program prints.
    std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(hash));
    // find accepts a match in any frame's entry, since all 300 declare the same size and hold the
    // same data. On failure the first 400 characters of the report are shown.
    EXPECT_NE(run.Out.find(std::string("\"indexHash\": \"") + expected + "\""), std::string::npos) << run.Out.substr(0, 400);
}

// A video tells its size, rate, duration and frame count.
TEST_F(CliInfo, AVideoTellsItsSizeRateDurationAndFrames) {
    // ASSERT stops the test when the clip cannot be made, since every check below needs it.
    const std::string clip = File("clip.mkv");
    // MakeClip's numbers match the expected report: 40 x 30 at 25 frames a second for 2 seconds,
    // so 25 x 2 = 50 frames.
    ASSERT_TRUE(test_files::MakeClip(clip, 40, 30, 25, 2, "ffv1"));
    const Outcome text = RunCli({"info", clip});
    EXPECT_EQ(text.Status, 0) << text.Err;
    EXPECT_EQ(text.Out, "video: 40 x 30\nframe rate: 25 frames a second\nduration: 2.000 s\nframes: 50\n");
    // The JSON form holds one "video" object in place of "screen" and "frames"; the duration keeps
    // its three decimals there too.
    const Outcome json = RunCli({"info", "--json", clip});
    EXPECT_EQ(json.Out, "{\n  \"video\": {\"width\": 40, \"height\": 30, \"framesPerSecond\": 25, "
                        "\"durationSeconds\": 2.000, \"frames\": 50}\n}\n");
}

// After one good frame the appended bytes start an extension of a type the reader refuses, so
// reading stops with an error.
TEST_F(CliInfo, AFileThatFailsExitsWith1AndKeepsTheFramesRead) {
    Bytes gif = GifBuilder().Screen(1, 1).Frame(FramePlan(1, 1, {0})).Unfinished();
    gif.insert(gif.end(), {0x21, 0x02, 0});
    const std::string path = Write("broken", gif);

    // A failure exits with 1 and puts the error on standard error. The report of what was read,
    // frame count included, still goes to standard output.
    const Outcome text = RunCli({"info", path});
    EXPECT_EQ(text.Status, 1);
    EXPECT_EQ(text.Err, "Unknown extension type\n");
    EXPECT_NE(text.Out.find("frames: 1\n"), std::string::npos) << text.Out;

    const Outcome json = RunCli({"info", "--json", path});
    EXPECT_EQ(json.Status, 1);
    EXPECT_EQ(json.Err, "Unknown extension type\n");
    EXPECT_NE(json.Out.find("\"indexHash\": \""), std::string::npos) << json.Out;
    // In JSON the error becomes the last field, "error", after an empty warnings array, so the
    // object stays whole.
    EXPECT_NE(json.Out.find("\"warnings\": [],\n  \"error\": \"Unknown extension type\"\n}\n"), std::string::npos)
        << json.Out;
}

// What cannot be opened as a file gives one line on standard error and no report; a pipe is
// refused at once instead of waiting for a writer.
TEST_F(CliInfo, WhatIsNotAFileGivesOneMessageAndNoReport) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    // The name holds quotes, a newline, a control byte and a non-UTF-8 byte, so the message must
    // copy the path byte for byte without escaping.
    const std::string missing = (dir / "no \"such\"\n\x01\xff.gif").string();
    // The process id keeps concurrent runs from sharing one pipe name.
    const std::string pipe = (dir / ("pictamber-info-pipe-" + std::to_string(getpid()))).string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The text after the period is the usual strerror wording for a missing file, a directory and
    // an invalid argument.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, "Cannot open file \"" + missing + "\". No such file or directory\n"},
        {dir.string(), "Cannot open file \"" + dir.string() + "\". Is a directory\n"},
        {pipe, "Cannot open file \"" + pipe + "\". Invalid argument\n"},
    };
    for (const auto& [path, message] : cases) {
        // Both forms must fail alike: status 1, no report at all and exactly the one line.
        for (const bool json : {false, true}) {
            const Outcome run = json ? RunCli({"info", "--json", path}) : RunCli({"info", path});
            EXPECT_EQ(run.Status, 1) << path;
            EXPECT_EQ(run.Out, "") << path;
            EXPECT_EQ(run.Err, message);
        }
    }
    // Reached even when expectations fail, since EXPECT does not stop the test. Only a failed
    // mkfifo skips it, and then no pipe exists.
    std::filesystem::remove(pipe);
}

// The first line names the mistake; the usage follows.
TEST(CliUsage, MistakesExitWith2AndNameWhatWasWrong) {
    // Each case pairs the arguments with the reason that must open standard error. Top-level
    // mistakes and mistakes within info carry their own prefixes.
    const std::vector<std::pair<std::vector<std::string>, std::string>> mistakes = {
        {{}, "pictamber-cli: no command"},
        {{"frobnicate"}, "pictamber-cli: unknown command 'frobnicate'"},
        {{"--frobnicate"}, "pictamber-cli: unknown option '--frobnicate'"},
        {{"--help", "info"}, "pictamber-cli: --help takes nothing after it"},
        {{"--version=2"}, "pictamber-cli: --version takes no value"},
        {{"info"}, "pictamber-cli info: no GIF file"},
        {{"info", "--json"}, "pictamber-cli info: no GIF file"},
        {{"info", "--yaml", "a.gif"}, "pictamber-cli info: unknown option '--yaml'"},
        {{"info", "--json=yes", "a.gif"}, "pictamber-cli info: --json takes no value"},
        {{"info", "a.gif", "b.gif"}, "pictamber-cli info: one GIF file only, not also 'b.gif'"},
    };
    for (const auto& [args, reason] : mistakes) {
        const Outcome run = RunCli(args);
        EXPECT_EQ(run.Status, 2) << reason;
        EXPECT_EQ(run.Out, "") << reason;
        // rfind from position 0 is a prefix test: the reason must be the very first line.
        EXPECT_EQ(run.Err.rfind(reason + "\n", 0), 0u) << run.Err;
        // The usage printed after the reason must include the info synopsis.
        EXPECT_NE(run.Err.find("info [--json] GIF"), std::string::npos) << reason;
    }
}

// The program and each command print their own help, every option of their table in it.
TEST(CliUsage, HelpAndVersion) {
    // Each case lists pieces that must appear on standard output. The "split -h --bogus" case
    // shows that a command's help succeeds even with an unknown option after it. At top level,
    // "--help info" is a usage error.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> helps = {
        {{"--help"}, {"info [--json] GIF", "--help", "--version"}},
        {{"-h"}, {"info [--json] GIF"}},
        {{"info", "--help"}, {"Usage: pictamber-cli info [--json] GIF|VIDEO\n", "--json", "--help", "Exit status"}},
        {{"split", "--help"},
         {"Usage: pictamber-cli split [--format bmp|jpg|png]", "--format bmp|jpg|png", "--canvas", "--composed",
          "--transparent-white", "--help", "Exit status"}},
        {{"split", "-h", "--bogus"}, {"Usage: pictamber-cli split"}},
        {{"convert", "--help"},
         {"Usage: pictamber-cli convert", "-o OUT.gif", "--transparency none|black|white|corner", "--list FILE",
          "Exit status"}},
    };
    for (const auto& [args, parts] : helps) {
        const Outcome run = RunCli(args);
        EXPECT_EQ(run.Status, 0) << testing::PrintToString(args);
        EXPECT_EQ(run.Err, "") << testing::PrintToString(args);
        for (const std::string& part : parts) EXPECT_NE(run.Out.find(part), std::string::npos) << part << "\n" << run.Out;
    }
    // Only the program name and a space are checked; whatever follows is not.
    const Outcome version = RunCli({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out.rfind("pictamber-cli ", 0), 0u);
}

}  // namespace
