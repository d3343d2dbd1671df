#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Exceptions.h"
#include "platform/Stream.h"

TEST(StreamTest, MemoryStreamReadsWritesAndSeeks) {
    TMemoryStream stream;
    stream.WriteBuffer("abcdef", 6);
    EXPECT_EQ(stream.Size(), 6);
    EXPECT_EQ(stream.Position(), 6);
    stream.Seek(-4, TSeekOrigin::End);
    char two[2];
    stream.ReadBuffer(two, 2);
    EXPECT_EQ(std::string(two, 2), "cd");
    EXPECT_EQ(stream.Read(two, 2), 2);
    EXPECT_EQ(stream.Read(two, 2), 0) << "nothing is left";
    EXPECT_THROW(stream.ReadBuffer(two, 1), EReadError);
    stream.SetPosition(8);
    stream.WriteBuffer("z", 1);
    EXPECT_EQ(stream.Size(), 9);
    EXPECT_EQ(stream.Bytes()[6], 0) << "a gap written over is zero";
    stream.SetSize(2);
    EXPECT_EQ(stream.Position(), 2);
}

TEST(StreamTest, FileStreamWritesReadsAndReportsMissingFiles) {
    const std::string path = (std::filesystem::temp_directory_path() / "pictamber_stream_test.bin").string();
    {
        TFileStream file(path, TFileMode::Create);
        file.WriteBuffer("hello", 5);
    }
    {
        TFileStream file(path, TFileMode::OpenRead);
        EXPECT_EQ(file.Size(), 5);
        TMemoryStream copy;
        copy.CopyFrom(file, 0);
        EXPECT_EQ(std::string(copy.Bytes().begin(), copy.Bytes().end()), "hello");
        EXPECT_EQ(file.Write("x", 1), 0) << "a file opened for reading takes no bytes";
    }
    std::filesystem::remove(path);
    try {
        TFileStream missing(path, TFileMode::OpenRead);
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + path + "\". ", 0), 0u) << e.what();
    }
    EXPECT_THROW(TFileStream("/nonexistent-folder/x.bin", TFileMode::Create), EFCreateError);
}
