// pictamber-cli: the engine of Pictamber driven from scripts.

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "Usage: pictamber-cli [--help] [--version]\n"
    "\n"
    "Makes and splits animated GIF files with the engine of Pictamber.\n"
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
    std::fputs(kUsage, stderr);
    return 2;
}
