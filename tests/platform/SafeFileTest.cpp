/*
 * Tests for TSafeFileStream and WriteFileSafely, which write a whole file under a name so that the
 * name shows either the old contents or the complete new ones. The fixture gives every test its
 * own empty directory, and Names lists it so that each test can check that no extra entry was left
 * behind. The cases cover commit and no commit, symlinks, a full disk, names that cannot be
 * created, and pipes and devices.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <algorithm>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "platform/SafeFile.h"
#include "support/FileSizeLimit.h"

namespace fs = std::filesystem;

namespace {

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep directories from parallel runs and from other
        // tests apart; remove_all below clears one left by a crashed run.
        m_Dir = fs::temp_directory_path() / ("pictamber_safe_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    std::string File(const char* name) const { return (m_Dir / name).string(); }
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        // Reads the whole file as bytes; a missing file gives an empty string, because the stream
        // fails at once.
        return {std::istreambuf_iterator<char>(file), {}};
    }
    static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_Dir)) names.push_back(entry.path().filename().string());
        // Sorted so that comparisons with expected vectors do not depend on the order the
        // directory yields.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_Dir;
};

TEST_F(SafeFileTest, TheNameShowsOnlyTheCompleteFile) {
    Write(File("out.bin"), "old");
    // An unusual mode, so that the check at the end can tell kept permissions from a new file's
    // defaults.
    fs::permissions(File("out.bin"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        TSafeFileStream file(File("out.bin"));
        const std::string big(200000, 'x');  // more than one buffer's worth
        file.WriteAll(big.data(), big.size());
        file.WriteAll("tail", 4);
        // Even after 200004 bytes have been written, the name still reads as the old file until
        // Commit.
        EXPECT_EQ(Read(File("out.bin")), "old") << "nothing shows before the commit";
        EXPECT_EQ(file.Position(), 200004);
        file.Commit();
    }
    EXPECT_EQ(Read(File("out.bin")).size(), 200004u);
    // Only the committed name is left: nothing the stream wrote along the way remains as another
    // entry.
    EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
    EXPECT_EQ(fs::status(File("out.bin")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the replaced file's permissions are kept";
}

TEST_F(SafeFileTest, WithoutCommitNothingIsLeftAndTheOldFileStays) {
    Write(File("out.bin"), "old");
    {
        TSafeFileStream file(File("out.bin"));
        file.WriteAll("new", 3);
    }
    {
        // A name that did not exist before must not be created when there is no commit.
        TSafeFileStream file(File("fresh.bin"));
        file.WriteAll("new", 3);
    }
    EXPECT_EQ(Read(File("out.bin")), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
}

TEST_F(SafeFileTest, ASymlinkAtTheNameIsReplacedNotFollowed) {
    Write(File("target.txt"), "precious");
    fs::create_symlink(File("target.txt"), File("out.bin"));
    // WriteFileSafely writes and commits in one call; the symlink's target must keep its contents.
    WriteFileSafely(File("out.bin"), "new", 3);
    EXPECT_EQ(Read(File("target.txt")), "precious");
    EXPECT_FALSE(fs::is_symlink(File("out.bin")));
    EXPECT_EQ(Read(File("out.bin")), "new");
}

TEST_F(SafeFileTest, AFullDiskNamesTheFileAndTheCauseAndLeavesNothing) {
    Write(File("out.bin"), "old");
    const std::string big(300000, 'x');
    std::string message;
    {
        // The limit makes the write fail the way a full disk would; leaving the scope restores it
        // before the checks read files.
        const FileSizeLimit limit(100000);
        try {
            WriteFileSafely(File("out.bin"), big.data(), big.size());
        } catch (const EStreamError& e) {
            message = e.what();
        }
    }
    // The message has the form: Cannot write file, the quoted path, then the system's reason.
    EXPECT_EQ(message, "Cannot write file \"" + File("out.bin") + "\". File too large");
    EXPECT_EQ(Read(File("out.bin")), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
}

TEST_F(SafeFileTest, NamesThatCannotBeCreated) {
    Write(File("file.txt"), "x");
    fs::create_directory(File("folder"));
    // Each case pairs a path with the reason expected after the quoted path; a trailing slash on a
    // folder counts as a folder too.
    const std::pair<std::string, std::string> cases[] = {
        {File("none/out.bin"), "No such file or directory"},
        {File("file.txt/out.bin"), "Not a directory"},
        {File("folder"), "Is a directory"},
        {File("folder") + "/", "Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        try {
            TSafeFileStream file(path);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << path;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + path + "\". " + reason);
        }
    }
    // No failed attempt left anything in the directory.
    EXPECT_EQ(Names(), (std::vector<std::string>{"file.txt", "folder"}));
}

// The process's own output stream is written in place, even when it is a pipe; any other pipe is
// refused at once, so that no one waits for a reader that never comes.
TEST_F(SafeFileTest, OnlyTheProcesssOwnPipeIsWrittenInPlace) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int savedError = ::dup(STDERR_FILENO);
    ASSERT_GE(::dup2(ends[1], STDERR_FILENO), 0);
    ::close(ends[1]);
    std::string got;
    // The reader drains the pipe while the write runs, so that a full pipe cannot block it; it
    // ends when read returns 0, which needs every write end closed: ends[1] above, and the copy on
    // stderr once it is restored.
    std::thread reader([&] {
        char buffer[64];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    });
    // /dev/stderr names this process's own output, now the pipe, and is written in place.
    WriteFileSafely("/dev/stderr", "through", 7);
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    // Joins only after stderr is restored, since until then the pipe still has a writer and read
    // would not return 0.
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(got, "through");

    const std::string pipe = File("pipe");
    // A FIFO with no reader: opening it to write would wait for a reader, so it is expected to be
    // refused at once.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    try {
        WriteFileSafely(pipe, "x", 1);
        ADD_FAILURE();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + pipe + "\". It is a pipe or a device, not a file");
    }
    // The refused FIFO stays where it was and is not replaced by a file.
    EXPECT_TRUE(fs::is_fifo(pipe));
    // Writing to /dev/null is expected not to throw.
    WriteFileSafely("/dev/null", "gone", 4);
}

}  // namespace
