#include "app/runs/OutputGuard.h"

#include <sys/stat.h>

#include "platform/Exceptions.h"

namespace {

// The file a path reaches, links followed; none when it cannot be reached.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

std::string PathOf(const FrameEntry& entry) {
    try {
        return ParseFrameEntry(entry, 0).Path;
    } catch (const EConvertError&) {
        // The run stops at this entry anyway, but only after the ones before it were read.
        std::string path = entry.substr(0, entry.rfind(','));
        for (char& c : path)
            if (c == '\\') c = '/';
        return path;
    }
}

}  // namespace

std::optional<std::string> PictureReplacedByOutput(const std::vector<FrameEntry>& entries,
                                                   const std::string& outputPath) {
    // Device and inode name the file itself, whatever the path that reached it.
    const auto output = FileIdentity(outputPath);
    if (!output) return std::nullopt;
    for (const FrameEntry& entry : entries) {
        std::string path = PathOf(entry);
        if (FileIdentity(path) == output) return path;
    }
    return std::nullopt;
}

void CheckOutputIsNoInput(const std::vector<FrameEntry>& entries, const std::string& outputPath,
                          const std::string& markPicture) {
    const bool markReplaced = !markPicture.empty() && FileIdentity(markPicture) &&
                              FileIdentity(markPicture) == FileIdentity(outputPath);
    if (markReplaced || PictureReplacedByOutput(entries, outputPath))
        throw EInvalidGraphicOperation(std::string(kOutputIsInputText) + outputPath);
}
