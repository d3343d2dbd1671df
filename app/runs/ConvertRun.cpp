#include "app/runs/ConvertRun.h"

#include <cassert>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "gif/Animation.h"
#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/SafeFile.h"
#include "toolkit/Picture.h"

namespace {

// GIF frame sides are 16-bit.
constexpr int kMaxGifSide = 65535;
constexpr const char* kFrameTooLarge = "GIF图像尺寸超出范围!";

// numerator / denominator taken to the nearest integer, ties to the even one; numerator >= 0.
int RoundEvenQuotient(int64_t numerator, int64_t denominator) {
    const int64_t quotient = numerator / denominator;
    const int64_t twiceRemainder = 2 * (numerator % denominator);
    if (twiceRemainder > denominator || (twiceRemainder == denominator && quotient % 2 != 0))
        return static_cast<int>(quotient + 1);
    return static_cast<int>(quotient);
}

// Refused before any frame is prepared: a frame the GIF cannot hold, or one too large to allocate,
// would otherwise fail only after the first picture was loaded and fitted.
void CheckTargetSize(const TargetSize& size) {
    const int64_t pixels = int64_t{size.TargetWidth} * size.TargetHeight;
    if (size.TargetWidth > kMaxGifSide || size.TargetHeight > kMaxGifSide || pixels > kMaxPicturePixels)
        throw EInvalidGraphicOperation(std::string(kFrameTooLarge) + std::to_string(size.TargetWidth) + "*" +
                                       std::to_string(size.TargetHeight));
}

void AppendPreparedFrame(TGIFAnimation& animation, const TBitmap& work, int transparencyMode, int delayMs,
                         bool clearBackground) {
    // Delays travel as 16-bit counts of milliseconds.
    const auto delay = static_cast<uint16_t>(delayMs);
    int index = 0;
    switch (transparencyMode) {
    case TransparencyModes::Black:
        index = animation.AppendKeyedFrame(work, kBlack, delay, 0, 0, clearBackground);
        break;
    case TransparencyModes::White:
        index = animation.AppendKeyedFrame(work, kWhite, delay, 0, 0, clearBackground);
        break;
    case TransparencyModes::Corner:
        index = animation.AppendKeyedFrame(work, work.PixelColor(0, work.Height() - 1), delay, 0, 0, clearBackground);
        break;
    default:
        // Any mode outside the group adds the frame as opaque rather than dropping it.
        index = animation.AppendFrame(work, false, delay, 0, 0, clearBackground);
        break;
    }
    // The writer codes the frame's indices; the copy of the picture that the import keeps would
    // double the memory of a long run.
    animation.CurrentAnimation()->Frames().ItemAt(index)->DropCachedBitmap();
}

}  // namespace

TargetSize ComputeTargetSize(int width, int height, int sizeMode, int customWidth, int customHeight) {
    switch (sizeMode) {
    case SizeModes::TwoThirds:
        return {RoundEvenQuotient(int64_t{2} * width, 3), RoundEvenQuotient(int64_t{2} * height, 3)};
    case SizeModes::Half: return {RoundEvenQuotient(width, 2), RoundEvenQuotient(height, 2)};
    case SizeModes::Third: return {RoundEvenQuotient(width, 3), RoundEvenQuotient(height, 3)};
    case SizeModes::Custom: return {customWidth, customHeight};
    default: return {width, height};
    }
}

void ConvertList(const std::vector<FrameEntry>& entries, const std::string& outputPath, const ConvertHooks& hooks) {
    if (entries.empty()) throw EInvalidGraphicOperation("The frame list is empty");
    const auto readOptions = [&] { return hooks.ReadOptions ? hooks.ReadOptions() : FrameOptions{}; };

    // A local assembly: a failed run releases its document at once instead of holding it until the
    // next run, and runs cannot disturb each other.
    TGIFAnimation animation;
    animation.BeginAnimation(true);
    TargetSize target;
    {
        const FrameOptions options = readOptions();
        const ParsedFrameEntry first = ParseFrameEntry(entries.front(), options.DefaultDelay);
        const PictureSize size = ProbePictureSize(first.Path, 0);
        target = ComputeTargetSize(size.Width, size.Height, options.SizeMode, options.CustomWidth,
                                   options.CustomHeight);
    }
    CheckTargetSize(target);
    // Opened before the long loop, so that a folder that is missing or read-only shows at once.
    TSafeFileStream output(outputPath);

    {
        TBitmap work;
        const int count = static_cast<int>(entries.size());
        for (int i = 0; i < count; ++i) {
            if (hooks.SetStatus) hooks.SetStatus(ConvertProgressText(count, i + 1));
            if (hooks.ProcessMessages) hooks.ProcessMessages();
            const FrameOptions options = readOptions();
            const ParsedFrameEntry entry = ParseFrameEntry(entries[i], options.DefaultDelay);
            PrepareFrame(entry.Path, target.TargetWidth, target.TargetHeight, work, options);
            assert(work.Width() == target.TargetWidth && work.Height() == target.TargetHeight);
            work.SetPixelFormat(TPixelFormat::Bit8);
            AppendPreparedFrame(animation, work, options.TransparencyMode, entry.DelayMs, options.ClearBackground);
        }
    }

    const std::unique_ptr<TGIFImage> document = animation.FinishAnimation();
    try {
        document->SaveToStream(output);
    } catch (const EWriteError&) {
        output.ThrowWriteFailure();  // with the system's reason, such as a full disk
    }
    output.Commit();
}

std::string ConvertProgressText(int count, int number) {
    return "共" + std::to_string(count) + "张图片正在处理第" + std::to_string(number) + "张,请等待......";
}

std::string ConvertDoneStatusText(const std::string& outputPath) { return "生成完毕,保存到" + outputPath; }
