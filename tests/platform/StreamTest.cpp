/*
 * Tests for the stream classes: TMemoryStream on its own, TFileStream writing and reading a file,
 * and TMappedFileStream reading a file through a memory mapping, which also notices when another
 * program cuts the file short. Files are made under fixed names in the system temp directory and
 * removed at the end, so that a later run starts from nothing. RequireRegularFile is checked to
 * refuse the same names with the same messages as the mapped stream.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/MappedFile.h"
#include "platform/Stream.h"

TEST(StreamTest, MemoryStreamReadsWritesAndSeeks) {
    TMemoryStream stream;
    stream.WriteBuffer("abcdef", 6);
    EXPECT_EQ(stream.Size(), 6);
    EXPECT_EQ(stream.Position(), 6);
    // Seeking -4 from the end of 6 bytes gives position 2, so the read gets "cd". The next Read
    // gets "ef" and returns 2, then Read returns 0, while ReadBuffer throws when it cannot fill
    // the buffer.
    stream.Seek(-4, TSeekOrigin::End);
    char two[2];
    stream.ReadBuffer(two, 2);
    EXPECT_EQ(std::string(two, 2), "cd");
    EXPECT_EQ(stream.Read(two, 2), 2);
    EXPECT_EQ(stream.Read(two, 2), 0) << "nothing is left";
    EXPECT_THROW(stream.ReadBuffer(two, 1), EReadError);
    // Position 8 lies past the size of 6; writing one byte there grows the stream to 9 and fills
    // bytes 6 and 7 with zeros.
    stream.SetPosition(8);
    stream.WriteBuffer("z", 1);
    EXPECT_EQ(stream.Size(), 9);
    EXPECT_EQ(stream.Bytes()[6], 0) << "a gap written over is zero";
    // Shrinking below the position, which is 9, pulls the position back to the new size, 2.
    stream.SetSize(2);
    EXPECT_EQ(stream.Position(), 2);
}

TEST(StreamTest, FileStreamWritesReadsAndReportsMissingFiles) {
    const std::string path = (std::filesystem::temp_directory_path() / "pictamber_stream_test.bin").string();
    {
        // The scope closes the file before it is opened again for reading.
        TFileStream file(path, TFileMode::Create);
        file.WriteBuffer("hello", 5);
    }
    {
        TFileStream file(path, TFileMode::OpenRead);
        EXPECT_EQ(file.Size(), 5);
        TMemoryStream copy;
        // With a count of 0, the copy is expected to take all five bytes of the file.
        copy.CopyFrom(file, 0);
        EXPECT_EQ(std::string(copy.Bytes().begin(), copy.Bytes().end()), "hello");
        // On a read-only file, Write reports 0 bytes instead of throwing.
        EXPECT_EQ(file.Write("x", 1), 0) << "a file opened for reading takes no bytes";
    }
    std::filesystem::remove(path);
    try {
        TFileStream missing(path, TFileMode::OpenRead);
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        // rfind with start 0 tests only for the prefix; the reason text after it is left
        // unchecked.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + path + "\". ", 0), 0u) << e.what();
    }
    // A missing parent folder makes creation fail with EFCreateError.
    EXPECT_THROW(TFileStream("/nonexistent-folder/x.bin", TFileMode::Create), EFCreateError);
}

TEST(StreamTest, MappedFileReadsSeeksAndRefusesWhatIsNotAFile) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string path = (dir / "pictamber_mapped_test.bin").string();
    {
        TFileStream file(path, TFileMode::Create);
        file.WriteBuffer("hello world", 11);
    }
    {
        TMappedFileStream file(path);
        EXPECT_EQ(file.Size(), 11);
        char part[8] = {};
        EXPECT_EQ(file.Read(part, 5), 5);
        EXPECT_EQ(std::string(part, 5), "hello");
        // Seeking -3 from the end of 11 bytes gives 8, so a read of 8 stops after the last 3
        // bytes.
        EXPECT_EQ(file.Seek(-3, TSeekOrigin::End), 8);
        EXPECT_EQ(file.Read(part, 8), 3) << "reads stop at the end";
        EXPECT_EQ(std::string(part, 3), "rld");
        EXPECT_EQ(file.Read(part, 1), 0);
        // Seeking past the end is allowed and returns the new position; reading there gives 0
        // bytes.
        EXPECT_EQ(file.Seek(100, TSeekOrigin::Beginning), 100);
        EXPECT_EQ(file.Read(part, 1), 0) << "past the end";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Bytes().data()), file.Bytes().size()), "hello world");
        // Unlike a read-only TFileStream, which returns 0, the mapped stream throws on any write.
        EXPECT_THROW(file.Write("x", 1), EStreamError);
    }
    {
        // Create truncates the file to zero bytes; mapping an empty file is expected to give size
        // 0 and no failure.
        TFileStream empty(path, TFileMode::Create);
    }
    EXPECT_EQ(TMappedFileStream(path).Size(), 0);
    std::filesystem::remove(path);

    const std::string pipe = (dir / "pictamber_mapped_pipe").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The same message is expected from the mapped stream and from RequireRegularFile for each
    // name.
    const std::pair<std::string, std::string> refused[] = {
        {path, "No such file or directory"}, {dir.string(), "Is a directory"}, {pipe, "Invalid argument"}};
    for (const auto& [name, reason] : refused) {
        const std::string message = "Cannot open file \"" + name + "\". " + reason;
        try {
            TMappedFileStream file(name);  // a pipe without a writer must not block
            ADD_FAILURE() << name;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.what(), message);
        }
        try {
            RequireRegularFile(name);
            ADD_FAILURE() << name;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    std::filesystem::remove(pipe);
}

// Another program cutting a mapped file short must not kill this one: the bytes gone read as
// zeros, the stream knows, and Read says so with the path.
TEST(StreamTest, MappedFileCutShortUnderItsMappingFailsInsteadOfCrashing) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string path = (dir / "pictamber_mapped_cut.bin").string();
    const std::string other = (dir / "pictamber_mapped_kept.bin").string();
    // 256 KiB spans many pages. The second file is a control, to show that one mapping's damage
    // does not mark another as changed.
    const std::string bytes(256 * 1024, 'x');
    for (const std::string& name : {path, other}) {
        TFileStream file(name, TFileMode::Create);
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    {
        TMappedFileStream file(path);
        TMappedFileStream kept(other);
        std::filesystem::resize_file(path, 100);
        // Truncation alone does not mark the stream; only touching the missing bytes does.
        EXPECT_FALSE(file.Changed());
        const std::span<const uint8_t> view = file.Bytes();
        EXPECT_EQ(view[50], 'x');
        // Index 200000 lies in a page past the new end of 100 bytes: it reads as zero, and from
        // then on Changed is true.
        EXPECT_EQ(view[200000], 0) << "a page past the new end reads as zeros";
        EXPECT_TRUE(file.Changed());
        EXPECT_FALSE(kept.Changed());
        EXPECT_EQ(kept.Bytes()[200000], 'x');
        try {
            // The change is reported as an EReadError that names the path.
            file.CheckUnchanged();
            ADD_FAILURE();
        } catch (const EReadError& e) {
            EXPECT_EQ(std::string(e.what()), "File \"" + path + "\" changed while it was read");
        }
    }
    {
        std::filesystem::resize_file(path, bytes.size());
        TMappedFileStream file(path);
        std::filesystem::resize_file(path, 0);
        std::vector<char> buffer(bytes.size());
        // A Read over bytes cut away after mapping throws instead of handing back zeros.
        EXPECT_THROW(file.Read(buffer.data(), static_cast<int64_t>(buffer.size())), EReadError);
    }
    {
        // Cut inside its last page: the bytes after the new end read as zeros without a fault.
        std::filesystem::resize_file(path, 3000);
        TMappedFileStream file(path);
        // Cut from 3000 to 1000 bytes: the byte at 2000 reads as zero, and the change is still
        // reported.
        std::filesystem::resize_file(path, 1000);
        EXPECT_EQ(file.Bytes()[2000], 0);
        EXPECT_THROW(file.CheckUnchanged(), EReadError);
    }
    // A new mapping of the same place starts unchanged.
    std::filesystem::resize_file(path, bytes.size());
    // The file is back to full size, and a fresh mapping starts unchanged.
    EXPECT_FALSE(TMappedFileStream(path).Changed());
    std::filesystem::remove(path);
    std::filesystem::remove(other);
}
