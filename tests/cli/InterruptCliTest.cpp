// Ctrl-C, SIGTERM and the other ending signals while pictamber-cli works: the run stops, the file being written goes, an
// existing output stays as it was, and the status tells which signal came.

#include <gtest/gtest.h>

#include <QImage>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/RunCli.h"

namespace {

namespace fs = std::filesystem;
using test_support::CliProcess;
using test_support::Outcome;
using test_support::ReadFile;
using test_support::RunCli;

class CliInterrupt : public test_support::TempFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
        fs::create_directory(Folder());
        // Noise codes slowly, so the run lasts long enough to be caught in the middle.
        std::mt19937 random(7);
        for (int i = 0; i < kPictures; ++i) {
            QImage image(640, 480, QImage::Format_RGB888);
            for (int y = 0; y < image.height(); ++y) {
                uchar* row = image.scanLine(y);
                for (int x = 0; x < image.width() * 3; ++x) row[x] = static_cast<uchar>(random());
            }
            m_Pictures.push_back(File("p" + std::to_string(i) + ".png"));
            ASSERT_TRUE(image.save(QString::fromStdString(m_Pictures.back()), "PNG"));
        }
    }

    std::string Folder() const { return File("out"); }

    // The names in a folder.
    static std::set<std::string> Names(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }
    static bool HoldsTemporaryFile(const std::string& folder) {
        for (const std::string& name : Names(folder))
            if (name.ends_with(".tmp")) return true;
        return false;
    }
    // Waits until the run is writing into folder (its temporary file shows), then sends the signal.
    static Outcome SignalWhileWriting(CliProcess& run, const std::string& folder, int signal) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!HoldsTemporaryFile(folder) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run.Signal(signal);
        return run.Wait();
    }

    static constexpr int kPictures = 16;
    std::vector<std::string> m_Pictures;
};

TEST_F(CliInterrupt, ConvertLeavesTheOldOutputAndExitsWithTheSignalsStatus) {
    const std::string out = File("out.gif");
    std::ofstream(out) << "old";
    // The signals that end a process by default, a closed terminal and a closed pipe among them.
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129},
                                         std::pair{SIGPIPE, 141}, std::pair{SIGQUIT, 131}, std::pair{SIGUSR1, 138}}) {
        std::vector<std::string> args{"convert", "-o", out};
        args.insert(args.end(), m_Pictures.begin(), m_Pictures.end());
        CliProcess run(args);
        const Outcome outcome = SignalWhileWriting(run, m_Dir, signal);
        EXPECT_EQ(outcome.Status, status) << outcome.Err;
        EXPECT_NE(outcome.Err.find("interrupted"), std::string::npos) << outcome.Err;
        EXPECT_EQ(outcome.Out, "");
        EXPECT_EQ(ReadFile(out), "old");
        EXPECT_FALSE(HoldsTemporaryFile(m_Dir));
    }
}

TEST_F(CliInterrupt, SplitStopsWithCompletePicturesOnlyAndNoLog) {
    std::vector<std::string> args{"convert", "-o", File("noise.gif")};
    args.insert(args.end(), m_Pictures.begin(), m_Pictures.end());
    ASSERT_EQ(RunCli(args).Status, 0);
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        CliProcess run({"split", "--format", "png", File("noise.gif"), Folder()});
        const Outcome outcome = SignalWhileWriting(run, Folder(), signal);
        EXPECT_EQ(outcome.Status, status) << outcome.Err;
        EXPECT_FALSE(HoldsTemporaryFile(Folder()));
        const std::set<std::string> names = Names(Folder());
        EXPECT_FALSE(names.contains("log.txt"));
        // Whatever is there is a whole picture.
        for (const std::string& name : names)
            EXPECT_FALSE(QImage(QString::fromStdString(Folder() + "/" + name)).isNull()) << name;
        fs::remove_all(Folder());
        fs::create_directory(Folder());
    }
}

}  // namespace

namespace {

// Pipes where a file is expected: refused at once, or, for standard input, left at Ctrl-C.
TEST_F(CliInterrupt, PipesAndDevicesNeverBlockTheCommand) {
    const std::string fifo = File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string gif = File("small.gif");
    ASSERT_EQ(RunCli({"convert", "-o", gif, m_Pictures[0]}).Status, 0);

    const auto start = std::chrono::steady_clock::now();
    const Outcome toFifo = RunCli({"convert", "-o", fifo, m_Pictures[0]});
    EXPECT_EQ(toFifo.Status, 1);
    EXPECT_EQ(toFifo.Err, "Cannot create file \"" + fifo + "\". It is a pipe or a device, not a file\n");
    const Outcome listFifo = RunCli({"convert", "-o", File("out.gif"), "--list", fifo});
    EXPECT_EQ(listFifo.Status, 1);
    EXPECT_EQ(listFifo.Err, "Cannot open file \"" + fifo + "\". Invalid argument\n");
    const Outcome listDevice = RunCli({"convert", "-o", File("out.gif"), "--list", "/dev/zero"});
    EXPECT_EQ(listDevice.Status, 1);
    // A pipe planted where the split puts a picture.
    ASSERT_EQ(mkfifo((Folder() + "/small_1.png").c_str(), 0600), 0);
    const Outcome split = RunCli({"split", "--format", "png", gif, Folder()});
    EXPECT_EQ(split.Status, 1);
    EXPECT_NE(split.Err.find("It is a pipe or a device, not a file"), std::string::npos) << split.Err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The null device still takes a file.
    EXPECT_EQ(RunCli({"convert", "-o", "/dev/null", m_Pictures[0]}).Status, 0);

    // A list on standard input that never comes: Ctrl-C ends the wait.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    CliProcess waiting({"convert", "-o", File("out.gif"), "--list", "-"}, fifo);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto signalled = std::chrono::steady_clock::now();
    waiting.Signal(SIGINT);
    const Outcome stopped = waiting.Wait();
    EXPECT_EQ(stopped.Status, 130) << stopped.Err;
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
    ::close(writer);
    EXPECT_FALSE(fs::exists(File("out.gif")));
}

}  // namespace
