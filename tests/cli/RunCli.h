#pragma once
// Runs the built command-line program without a shell and captures what it prints, and gives each
// test a folder of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct Outcome {
    int Status = -1;
    std::string Out;
    std::string Err;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A run of the program in progress: its standard input comes from stdinPath, its outputs pass
// through scratch files.
class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null") {
        static int runs = 0;
        const std::filesystem::path dir = std::filesystem::temp_directory_path();
        const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++runs);
        m_OutPath = (dir / ("pictamber-cli-out-" + tag)).string();
        m_ErrPath = (dir / ("pictamber-cli-err-" + tag)).string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> all{PICTAMBER_CLI};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_Pid, PICTAMBER_CLI, &actions, nullptr, argv.data(), environ) != 0) m_Pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CliProcess() {
        if (m_Pid > 0) Wait();
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void Signal(int number) const {
        if (m_Pid > 0) kill(m_Pid, number);
    }

    // Waits for the end; Status is the exit status, -1 when a signal ended the program.
    Outcome Wait() {
        Outcome run;
        if (m_Pid > 0) {
            int status = 0;
            waitpid(m_Pid, &status, 0);
            run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_Pid = 0;
        }
        run.Out = ReadFile(m_OutPath);
        run.Err = ReadFile(m_ErrPath);
        std::filesystem::remove(m_OutPath);
        std::filesystem::remove(m_ErrPath);
        return run;
    }

private:
    pid_t m_Pid = 0;
    std::string m_OutPath;
    std::string m_ErrPath;
};

inline Outcome RunCli(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null") {
    return CliProcess(args, stdinPath).Wait();
}

// A fresh folder under the system's temporary folder for every test, removed with all it holds
// when the test ends.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "pictamber-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override {
        if (!m_Dir.empty()) std::filesystem::remove_all(m_Dir);
    }

    std::string File(const std::string& name) const { return m_Dir + "/" + name; }

    std::string m_Dir;
};

}  // namespace test_support
