#pragma once
// The GIF decomposition run, free of widgets: one GIF file split into numbered pictures (BMP, JPEG
// or PNG), then the frame count and the average delay reported in the status line, a message box
// and "log.txt". The "gif分解" tab and `pictamber-cli split` drive the same run.
//
// Failures end the run at once and pass on as exceptions (the reader's GIFException, the file
// errors of the export): the pictures written so far stay, no completion box is shown, no log is
// written, and the status line keeps its last progress text.

#include <functional>
#include <optional>
#include <string>

#include "toolkit/Settings.h"

// Picture format codes: 0 = "bmp", 1 = "jpg", 2 = "png".
enum class SplitFormat : int { Bmp = 0, Jpeg = 1, Png = 2 };

inline constexpr const char* kSplitDoneText = "分解完毕!";
inline constexpr const char* kSplitDoneCaption = "提示";

struct SplitOptions {
    std::string GifPath;  // Edit6
    // Edit5, used as it stands: it is the start of every file name, so a folder typed without a
    // final "/" becomes a prefix of the names.
    std::string Folder;
    SplitFormat Format = SplitFormat::Bmp;
    bool AsStored = true;           // "原图": unchecked places frames after the first on a canvas
    // Every frame as a viewer shows it: the logical screen after the frame is drawn, disposal and
    // transparency applied. AsStored does not count then.
    bool Composed = false;
    bool WhiteTransparent = false;  // "透明": PNG only
    // The decimal separator of the average; empty for the user's (LC_NUMERIC of the environment).
    std::string DecimalSeparator;
    // Threads that code and write the pictures while the run extracts the next frames. The window
    // keeps 1: everything on its own thread, as the status texts and message pumping expect.
    int EncodeThreads = 1;
};

// What the run asks of its driver; every hook may be left empty.
struct SplitHooks {
    std::function<void(const std::string& text)> ShowStatus;  // Panel1's caption
    std::function<void()> ProcessMessages;                   // let pending window messages run
    // Shows kSplitDoneText with kSplitDoneCaption and an OK button and returns once it is closed;
    // called after the last picture, before the final status text and the log.
    std::function<void(const std::string& text, const std::string& caption)> ShowCompletion;
    // Frames done of all, with every status text of the frames and once at the end.
    std::function<void(int done, int total)> Progress;
    // Called once every picture is written, before the completion and the log; a failure thrown
    // here (EAbort for an interruption) leaves the pictures and writes no log.
    std::function<void()> BeforeLog;
};

struct SplitResult {
    int FrameCount = 0;
    double AverageDelayMs = 0;
    std::string Summary;     // "共N个图片 帧速率:A毫秒", the line of log.txt
    std::string StatusText;  // "分解完毕," + Summary, the final status line
};

// SplitGif: reads the GIF, saves every frame as Folder + FileBaseName(GifPath) + "_" + the frame's
// number padded with zeros to the width of the count + the format's extension, then reports.
// Files of the same name are replaced.
SplitResult SplitGif(const SplitOptions& options, const SplitHooks& hooks);

// Button6Click: nothing (none) when the GIF path or the folder is empty, otherwise SplitGif.
std::optional<SplitResult> RunSplitCommand(const SplitOptions& options, const SplitHooks& hooks);

// The folder typed for the pictures, made ready to take them: "\\" counts as "/", blanks around
// it are dropped unless a folder has that very name, a missing folder is made, and the result ends
// with "/" so that it is a folder and not the start of the names. Failures name the folder:
// "输出目录不能为空!" (nothing but blanks), "输出目录不是文件夹!", "无法创建输出目录!",
// "输出目录不可写入!".
std::string PrepareOutputFolder(const std::string& typed);

// A file's name without its folder and its extension: "\" counts as "/", blanks and control
// characters around the name are dropped, and the name is cut before its last ".".
std::string FileBaseName(const std::string& path);

// The frame number as it appears in the names: index (1-based) padded with zeros to the number
// of decimal digits of count.
std::string FrameNumberText(int index, int count);

// The decimal separator of the user's numeric locale, "." when it cannot be had.
std::string UserDecimalSeparator();
