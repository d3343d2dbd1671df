/*
 * Turns the arguments after "split" into SplitOptions and runs SplitGif on them. ParseArguments
 * walks the rows that ParseOptions returns, hands --format to ParseFormat and checks the operands
 * once all of them are seen. RunSplit then prints the help or a usage error, or completes the
 * options. It installs an InterruptHandler for the length of the run and turns each failure of
 * SplitGif into an exit status.
 */
#include "cli/Split.h"

#include <algorithm>
#include <exception>
#include <new>
#include <ostream>
#include <thread>

#include "app/runs/SplitRun.h"
#include "cli/ExitStatus.h"
#include "cli/Info.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "platform/Exceptions.h"

namespace {

constexpr const char* kSplitUsage =
    "Usage: pictamber-cli split [--format bmp|jpg|png] [--canvas | --composed] [--transparent-white] GIF FOLDER\n";
constexpr const char* kSplitAbout =
    "\n"
    "Writes one picture per frame of GIF into FOLDER, which must exist: NAME_NUMBER.bmp and so on,\n"
    "NAME being the GIF's name without its extension, and log.txt, the frame count and mean delay.\n"
    "\n";
constexpr const char* kSplitNotes =
    "\n"
    "Exit status: 0 written, 1 failed, 2 usage error, 130 or 143 interrupted (the pictures written\n"
    "so far are complete).\n";

// One row per option feeds both ParseOptions and the help text; --format is the only row that
// takes a value, which is why ParseArguments hands every option it does not name to ParseFormat.
constexpr OptionSpec kSplitTable[] = {
    {"--format", "bmp|jpg|png", "the pictures' format (default bmp); jpeg is taken for jpg"},
    {"--canvas", "", "frames after the first on the first frame's canvas instead of as stored"},
    {"--composed", "", "each frame as a viewer shows it: disposal and transparency applied;\nnot with --canvas"},
    {"--transparent-white", "", "PNG pictures show their white pixels as transparent"},
    {kHelpOption, "", "show this text", "-h"},
};

// Each --format overwrites the last, so "--format png --format jpg" gives Jpeg; any other name
// throws a UsageError that RunSplit reports.
void ParseFormat(const std::string& name, SplitFormat& format) {
    if (name == "bmp") format = SplitFormat::Bmp;
    else if (name == "jpg" || name == "jpeg") format = SplitFormat::Jpeg;
    else if (name == "png") format = SplitFormat::Png;
    else throw UsageError{"--format takes bmp, jpg or png, not '" + name + "'"};
}

// The options and the two operands; false when help was asked for.
bool ParseArguments(const std::vector<std::string>& args, SplitOptions& options) {
    std::vector<std::string> operands;
    // With dashIsOperand false, a lone "-" is looked up as an option and rejected as unknown.
    for (const ParsedArgument& arg : ParseOptions(kSplitTable, args, false)) {
        // Help wins whatever came before it; ParseOptions stops there, so nothing after it is
        // checked.
        if (!arg.Option) operands.push_back(arg.Value);
        else if (arg.Is(kHelpOption)) return false;
        else if (arg.Is("--canvas")) options.AsStored = false;
        else if (arg.Is("--composed")) options.Composed = true;
        else if (arg.Is("--transparent-white")) options.WhiteTransparent = true;
        else ParseFormat(arg.Value, options.Format);
    }
    // The operand checks run after the loop, so options may sit between or after the two operands;
    // "a.gif" alone fails as having no folder.
    if (operands.empty()) throw UsageError{"no GIF file and no folder"};
    if (operands.size() == 1) throw UsageError{"no folder to write the pictures in"};
    if (operands.size() > 2) throw UsageError{"one GIF file and one folder only, not also '" + operands[2] + "'"};
    if (operands[0].empty()) throw UsageError{"the GIF file name is empty"};
    if (operands[1].empty()) throw UsageError{"the folder name is empty"};
    // Checked after every flag is read, so the two clash in either order.
    if (options.Composed && !options.AsStored) throw UsageError{"--composed and --canvas cannot go together"};
    options.GifPath = operands[0];
    options.Folder = operands[1];
    return true;
}

}  // namespace

int RunSplit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    SplitOptions options;
    try {
        if (!ParseArguments(args, options)) {
            out << kSplitUsage << kSplitAbout << OptionsHelp(kSplitTable) << kSplitNotes;
            return kExitLoaded;
        }
    } catch (const UsageError& usage) {
        err << "pictamber-cli split: " << usage.Text << "\n" << kSplitUsage
            << "Run 'pictamber-cli split --help' for the options.\n";
        return kExitUsage;
    }
    // Folder is non-empty here, so back() is valid; "out" becomes "out/".
    if (options.Folder.back() != '/') options.Folder += '/';
    // Frames are coded on every core while the next ones are extracted; the files are the same.
    options.EncodeThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Lives until RunSplit returns, so the signals are caught and the interruption check is
    // installed only while SplitGif runs.
    const InterruptHandler interrupts;
    try {
        SplitHooks hooks;
        hooks.ProcessMessages = InterruptHandler::Check;
        hooks.BeforeLog = InterruptHandler::Check;
        const SplitResult result = SplitGif(options, hooks);
        out << result.StatusText << "\n";
        return kExitLoaded;
    } catch (const EAbort&) {
        err << "pictamber-cli split: interrupted; the pictures written so far are complete\n";
        // The signal's number added to kExitSignalBase, or SIGINT's number when none was recorded.
        return InterruptHandler::ExitStatus();
    } catch (const std::bad_alloc&) {
        err << EOutOfMemory().Message() << "\n";
        return kExitFailed;
    } catch (const std::exception& failure) {
        err << failure.what() << "\n";
        return kExitFailed;
    }
}
