/*
 * Turns a listed picture file into a finished frame: it is loaded as 24-bit and fitted to the
 * frame size, then the enabled text and picture marks are drawn on it, each placed by its grid
 * item.
 */
#include "toolkit/FramePrep.h"

#include <filesystem>

#include "toolkit/Picture.h"
#include "toolkit/Resize.h"

namespace {

// The watermark picture is drawn in the system's fixed way: white shows the frame, fully opaque.
constexpr TColor kMarkKey = kWhite;
constexpr int kMarkOpacity = 100;

}  // namespace

MarkPosition GridMarkPosition(int item) {
    if (item < 0 || item > 8) return MarkPosition::Center;
    // Transposes the row-by-row grid into column-major codes: item 1 (top middle) gives 1 x 3 + 0
    // = 3, and item 3 (middle left) gives 0 x 3 + 1 = 1.
    return static_cast<MarkPosition>((item % 3) * 3 + item / 3);
}

void PrepareFrame(const std::string& path, int frameWidth, int frameHeight, TBitmap& work,
                  const FrameOptions& options) {
    LoadFittedPicture(path, frameWidth, frameHeight, work);
    // The marks come after fitting, so they are placed on the frame-sized picture.
    DrawFrameMarks(work, options);
}

void LoadFittedPicture(const std::string& path, int frameWidth, int frameHeight, TBitmap& work) {
    LoadPicture(path, work, TPixelFormat::Bit24);
    ResizeToFit(work, frameWidth, frameHeight);
}

void DrawFrameMarks(TBitmap& work, const FrameOptions& options) {
    if (options.TextMarkOn)
        DrawTextMark(work, options.TextMarkFont, options.TextMarkText, 0, 0, GridMarkPosition(options.TextMarkPosition));
    if (options.PictureMarkOn && !options.PictureMarkPath.empty()) {
        std::error_code error;
        // With the error_code overload, a missing or unreadable path gives false instead of
        // throwing, so the picture mark is skipped silently.
        if (std::filesystem::is_regular_file(options.PictureMarkPath, error))
            DrawPictureMark(work, options.PictureMarkPath, GridMarkPosition(options.PictureMarkPosition), kMarkKey,
                            kMarkOpacity, 0, 0);
    }
}
