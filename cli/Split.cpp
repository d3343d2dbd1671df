#include "cli/Split.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <thread>

#include "app/runs/SplitRun.h"
#include "cli/ExitStatus.h"
#include "cli/Info.h"
#include "cli/Interrupt.h"
#include "platform/Exceptions.h"

namespace {

constexpr const char* kSplitUsage =
    "Usage: pictamber-cli split [--format bmp|jpg|png] [--canvas | --composed] [--transparent-white] GIF FOLDER\n";

bool ParseFormat(const std::string& name, SplitFormat& format) {
    if (name == "bmp") format = SplitFormat::Bmp;
    else if (name == "jpg" || name == "jpeg") format = SplitFormat::Jpeg;
    else if (name == "png") format = SplitFormat::Png;
    else return false;
    return true;
}

}  // namespace

int RunSplit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    SplitOptions options;
    std::vector<std::string> operands;
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool valid = true;
        if (optionsEnd || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--canvas") {
            options.AsStored = false;
        } else if (arg == "--composed") {
            options.Composed = true;
        } else if (arg == "--transparent-white") {
            options.WhiteTransparent = true;
        } else if (arg == "--format" && i + 1 < args.size()) {
            valid = ParseFormat(args[++i], options.Format);
        } else if (arg.starts_with("--format=")) {
            valid = ParseFormat(arg.substr(9), options.Format);
        } else {
            valid = false;
        }
        if (!valid) {
            err << kSplitUsage;
            return kExitUsage;
        }
    }
    if (operands.size() != 2 || (options.Composed && !options.AsStored) || operands[0].empty() || operands[1].empty()) {
        err << kSplitUsage;
        return kExitUsage;
    }
    options.GifPath = operands[0];
    options.Folder = operands[1];
    if (options.Folder.back() != '/') options.Folder += '/';
    // Frames are coded on every core while the next ones are extracted; the files are the same.
    options.EncodeThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const InterruptHandler interrupts;
    try {
        SplitHooks hooks;
        hooks.ProcessMessages = InterruptHandler::Check;
        const SplitResult result = SplitGif(options, hooks);
        out << result.StatusText << "\n";
        return kExitLoaded;
    } catch (const EAbort&) {
        err << "pictamber-cli split: interrupted; the pictures written so far are complete\n";
        return InterruptHandler::ExitStatus();
    } catch (const std::exception& failure) {
        err << failure.what() << "\n";
        return kExitFailed;
    }
}
