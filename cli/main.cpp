// pictamber-cli: the engine of Pictamber driven from scripts.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Convert.h"
#include "cli/Info.h"
#include "cli/Split.h"

namespace {

constexpr const char* kUsage =
    "Usage: pictamber-cli [--help] [--version] <command> [<args>]\n"
    "\n"
    "Makes and splits animated GIF files with the engine of Pictamber.\n"
    "\n"
    "Commands:\n"
    "  info [--json] GIF   show the logical screen, the frames and the warnings of a GIF file\n"
    "                      (exit status 0: loaded, 1: the file could not be read)\n"
    "  convert -o OUT.gif [options] PICTURE[,DELAY]...   a looping GIF of the pictures (convert --help: the options)\n"
    "  split [--format bmp|jpg|png] [--canvas | --composed] [--transparent-white] GIF FOLDER   one picture per frame\n"
    "                      (as stored, on the first frame's canvas, or composed as a viewer shows it), and log.txt\n"
    "\n"
    "Options:\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pictamber-cli %s\n", PICTAMBER_VERSION);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0) {
        const int status = RunInfo(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
        if (status == kExitUsage) std::fputs(kUsage, stderr);
        return status;
    }
    if (argc >= 2 && std::strcmp(argv[1], "split") == 0) return RunSplit(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
    if (argc >= 2 && std::strcmp(argv[1], "convert") == 0) return RunConvert(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}
