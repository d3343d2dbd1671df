// pictamber-cli: the engine of Pictamber driven from scripts.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Convert.h"
#include "cli/ExitStatus.h"
#include "cli/Info.h"
#include "cli/Options.h"
#include "cli/Split.h"

namespace {

constexpr const char* kUsage =
    "Usage: pictamber-cli [--help] [--version] <command> [<args>]\n"
    "\n"
    "Makes and splits animated GIF files with the engine of Pictamber.\n"
    "\n"
    "Commands:\n"
    "  info [--json] GIF|VIDEO   show the logical screen, the frames and the warnings of a GIF file,\n"
    "                      or a video's size, rate and length (exit status 0: loaded, 1: the file could not be read)\n"
    "  convert -o OUT.gif [options] PICTURE|VIDEO[,DELAY]...   a looping GIF of the pictures and clips\n"
    "  split [--format bmp|jpg|png] [--canvas | --composed] [--transparent-white] GIF FOLDER   one picture per frame\n"
    "                      (as stored, on the first frame's canvas, or composed as a viewer shows it), and log.txt\n"
    "\n"
    "Each command's --help shows its options.\n"
    "\n";

constexpr OptionSpec kMainTable[] = {
    {kHelpOption, "", "show this text", "-h"},
    {"--version", "", "show the version"},
};

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

// The command's runner, or null when args name none; --help and --version are handled here.
Command Dispatch(const std::vector<std::string>& args, int& status) {
    // An empty command line is a usage error, exit status 2.
    if (args.empty()) throw UsageError{"no command"};
    const std::string& first = args[0];
    // Only the first argument picks the command; the rest go to its runner untouched.
    if (first == "info") return RunInfo;
    if (first == "split") return RunSplit;
    if (first == "convert") return RunConvert;
    // Anything that does not start with '-', the empty string included, can only be a mistaken
    // command name.
    if (first.empty() || first[0] != '-') throw UsageError{"unknown command '" + first + "'"};
    // Only the first argument is parsed against the main table; an unknown option or "--version=x"
    // throws a UsageError from ParseOptions.
    const std::vector<ParsedArgument> parsed = ParseOptions(kMainTable, {first}, false);
    // "--help info" is rejected here rather than showing the info command's help.
    if (args.size() > 1) throw UsageError{first + " takes nothing after it"};
    if (parsed[0].Is(kHelpOption)) {
        std::fputs(kUsage, stdout);
        std::fputs(OptionsHelp(kMainTable).c_str(), stdout);
    } else {
        std::printf("pictamber-cli %s\n", PICTAMBER_VERSION);
    }
    // Help and version end with status 0; the null runner tells main to return it.
    status = kExitLoaded;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        int status = kExitLoaded;
        // The runner's return value is the exit status; only a UsageError from Dispatch is caught
        // here, and each runner reports its own failures.
        if (const Command run = Dispatch(args, status)) return run({args.begin() + 1, args.end()}, std::cout, std::cerr);
        return status;
    } catch (const UsageError& usage) {
        // A usage error repeats the whole usage and the option lines on stderr.
        std::cerr << "pictamber-cli: " << usage.Text << "\n" << kUsage << OptionsHelp(kMainTable);
        return kExitUsage;
    }
}
