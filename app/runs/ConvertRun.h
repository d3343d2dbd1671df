#pragma once
// The conversion run: the frame list turned into one looping animated GIF file. Free of widgets,
// so that the window and the command line share it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/runs/FrameEntry.h"
#include "app/runs/FrameSources.h"
#include "colour/ReduceKinds.h"
#include "platform/Bitmap.h"
#include "toolkit/FramePrep.h"

// Size modes, the items of the frame-size list.
namespace SizeModes {
inline constexpr int Original = 0;
inline constexpr int TwoThirds = 1;
inline constexpr int Half = 2;
inline constexpr int Third = 3;
inline constexpr int Custom = 4;
}  // namespace SizeModes

// Transparency modes, the items of the transparent-colour group.
namespace TransparencyModes {
inline constexpr int Opaque = 0;
inline constexpr int Black = 1;
inline constexpr int White = 2;
inline constexpr int Corner = 3;
}  // namespace TransparencyModes

struct TargetSize {
    int TargetWidth = 0;
    int TargetHeight = 0;
    friend bool operator==(const TargetSize&, const TargetSize&) = default;
};

// The frame size of a run from the first picture's width and height: the picture's own size, two
// thirds, a half or a third of it (each side rounded half to even), or the custom size. Any other
// mode gives the picture's size. Sides may come out 0; fitting the first frame then fails.
TargetSize ComputeTargetSize(int width, int height, int sizeMode, int customWidth, int customHeight);

// What the run asks of its host. All are called on the caller's thread.
struct ConvertHooks {
    // The settings as they stand now: read once before the first frame (frame size) and once per
    // frame, after pending messages ran (default delay, watermarks, transparency).
    std::function<FrameOptions()> ReadOptions;
    // Shows the progress text in the status line.
    std::function<void(const std::string&)> SetStatus;
    // Lets pending window messages run, once per frame. A failure thrown here ends the run like any
    // other; EAbort ends it silently.
    std::function<void()> ProcessMessages;
    // The share of the run done: steps counted over every phase (choosing a shared palette,
    // preparing the frames, writing them), each weighed by what it costs (kPassWeight for a picture
    // in each pass, kWritingWeight for a frame written). Called with the status text and once per
    // frame written.
    std::function<void(int done, int total)> Progress;
    // Called once the file is complete, just before it takes its name; a failure thrown here (EAbort
    // for an interruption) leaves no file and an existing one untouched.
    std::function<void()> BeforeCommit;
    // Pictures loaded and fitted ahead on worker threads while the run maps and codes the current
    // one; 0 loads each in turn on the caller's thread. The file is the same either way.
    int PicturesAhead = 2;
};

// Where the frames' colours come from.
enum class ColourMode {
    Halftone,  // the fixed halftone palette, nearest colour
    PerFrame,  // a palette chosen for each frame, in the frame's own table
    Shared,    // one palette chosen for all frames, in the file's global table
};

struct ColourOptions {
    ColourMode Mode = ColourMode::Halftone;
    // How pixels map to a chosen palette; the halftone palette is always mapped to the nearest.
    DitherKind Dither = DitherKind::Nearest;
    // Each frame after the first stores only the rectangle that differs from what is shown, with
    // unchanged pixels transparent where that codes smaller; the file plays the same.
    bool Optimize = false;
    // Lossy coding, 0 (lossless) to kMaxLossy: the codes may give a pixel a near colour of its
    // table where that makes them shorter.
    int Lossy = 0;
};
inline constexpr int kMaxLossy = 200;

// The choices a mode starts with where the user made none: only what changed is stored with a
// chosen palette; the halftone colours stay as they always were written unless asked.
inline bool OptimizeByDefault(ColourMode mode) { return mode != ColourMode::Halftone; }

// The names of the colour modes and dithers on the command line and in the settings file:
// "halftone", "frame", "shared"; "none", "floyd-steinberg", "stucki", "sierra", "jarvis",
// "stevenson-arce", "burkes". Unknown names give none.
const char* ColourModeName(ColourMode mode);
std::optional<ColourMode> ColourModeFromName(std::string_view name);
const char* DitherName(DitherKind dither);
std::optional<DitherKind> DitherFromName(std::string_view name);
// Chosen palettes are applied with this unless asked otherwise. Measured on photographs, the
// nearest colour of a refined palette comes closest (PSNR and SSIM) and gives the smallest files;
// diffusion trades both for less banding in smooth skies.
inline constexpr DitherKind kDefaultChosenDither = DitherKind::Nearest;

// Shows a prepared 24-bit frame in the colours it would get: with a chosen palette, the frame's
// own palette (a shared palette depends on every picture; the frame's own is its close likeness).
// The halftone colours leave the frame as it is, as the preview always showed it.
void ShowChosenColours(TBitmap& work, const ColourOptions& colours, int transparencyMode);

// Converts the entries, in order, into a GIF file at outputPath: one frame per picture entry, one
// per frame of a video entry and, with sources.AllFrames, of an animated GIF entry (an entry's own
// delay sets each of its frames), at the first entry's (scaled) size, reduced to the halftone palette, with its delay and transparency. The
// file is written beside outputPath and renamed over it only once complete, so a failed run writes
// nothing and leaves an existing file of that name as it was; a device or a pipe is written in
// place. Failures propagate with the texts of the probe, the loader, the frame-list parser and the
// fitting, "GIF图像尺寸超出范围!" + W*H for a frame size a GIF cannot hold, and EFCreateError for the
// file. The entries are read as they are at the start; an empty list fails.
//
// With chosen palettes, black and white stay exact where a picture holds them, and the key colour
// of transparency gets an entry of its own that only the key's pixels take. A frame identical to
// the one before it (same colours, same pixels) is stored as one unchanged pixel where the frame
// before stays on screen. Shared palettes read every picture twice: once to choose the colours,
// once to map them. With colours.Optimize, frames store only what changed (TChangedFrames).
void ConvertList(const std::vector<FrameEntry>& entries, const std::string& outputPath, const ConvertHooks& hooks,
                 const ColourOptions& colours = {}, const SourceOptions& sources = {});

// "共" + count + "张图片正在处理第" + number + "张,请等待......"
std::string ConvertProgressText(int count, int number);
// The first pass of a shared-colour run, which reads every picture to choose the colours:
// "共" + count + "张图片正在选取共用颜色第" + number + "张,请等待......"
std::string SharedColoursProgressText(int count, int number);
// After the progress text, for the frames of a video or an animation after their first: "(第" +
// number + "帧)".
std::string ClipFrameText(int number);
// The weights of the progress steps: a pass over one picture, and writing one frame.
inline constexpr int kPassWeight = 9;
inline constexpr int kWritingWeight = 1;
// The status line after a successful run: "生成完毕,保存到" + outputPath.
std::string ConvertDoneStatusText(const std::string& outputPath);
// The status line while the finished document is written.
inline constexpr const char* kConvertWritingText = "正在保存文件,请等待......";
// The message box after a successful run.
inline constexpr const char* kConvertDoneMessage = "生成完毕!";
inline constexpr const char* kConvertDoneCaption = "提示";
