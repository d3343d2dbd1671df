#pragma once
// A conversion must never write over one of the pictures it reads: the file is replaced only once
// it is complete, but by then the picture it replaced is gone for good.

#include <optional>
#include <string>
#include <vector>

#include "app/runs/FrameEntry.h"

inline constexpr const char* kOutputIsInputText = "输出文件不能是列表中的图片或水印图片!";

// The first entry whose picture is the file at outputPath: the same path, a link to it, another
// hard link, or a name that reaches it on a file system that ignores letter case. Entries whose
// delay cannot be read are compared by the path they start with. None when outputPath does not
// exist yet or is no entry's picture.
std::optional<std::string> PictureReplacedByOutput(const std::vector<FrameEntry>& entries,
                                                   const std::string& outputPath);

// EInvalidGraphicOperation kOutputIsInputText + the output path when an entry's picture, or the
// picture watermark when there is one (empty otherwise), is the output file.
void CheckOutputIsNoInput(const std::vector<FrameEntry>& entries, const std::string& outputPath,
                          const std::string& markPicture = {});
