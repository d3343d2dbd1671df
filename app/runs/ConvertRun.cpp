#include "app/runs/ConvertRun.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "app/runs/ChangedFrames.h"
#include "app/runs/FrameSources.h"
#include "app/runs/OutputGuard.h"
#include "colour/FramePalette.h"
#include "gif/Animation.h"
#include "gif/Extensions.h"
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
    // A negative delay from a list entry is no delay; a long one is cut to the most a frame holds.
    const auto delay = static_cast<uint32_t>(std::clamp<int64_t>(delayMs, 0, kMaxFrameDelayMs));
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


constexpr int kMaxPaletteColours = 256;
// The pixels a palette is chosen from, at most: a frame's, and all frames' for a shared palette.
constexpr int64_t kFrameSamplePixels = int64_t{4} << 20;
constexpr int64_t kSharedSamplePixels = int64_t{4} << 20;

TRgb RgbOf(TColor colour) { return {RedOf(colour), GreenOf(colour), BlueOf(colour)}; }

// The true colour that a transparency mode makes transparent, or none.
std::optional<TRgb> KeyColourOf(const TBitmap& work, int transparencyMode) {
    switch (transparencyMode) {
    case TransparencyModes::Black: return RgbOf(kBlack);
    case TransparencyModes::White: return RgbOf(kWhite);
    case TransparencyModes::Corner:
        if (work.Empty()) return std::nullopt;
        return RgbOf(work.PixelColor(0, work.Height() - 1));
    default: return std::nullopt;
    }
}

TPalette PaletteOf(const std::vector<TRgb>& colours) {
    std::vector<TPaletteEntry> entries;
    entries.reserve(colours.size());
    for (const TRgb& colour : colours) entries.push_back({colour.Red, colour.Green, colour.Blue, 0});
    return TPalette(entries);
}

// A picture prepared for the run: the frame, with the options and the delay read for it.
struct PreparedFrame {
    std::unique_ptr<TBitmap> Work;
    FrameOptions Options;
    int DelayMs = 0;
};

// The entries' frames in order: each entry's frames are loaded and fitted on a worker thread, up to
// `ahead` entries before the one the run takes and a few frames into each, so that decoding
// overlaps the colour mapping and coding. What the settings shape (delay, marks) is done when the
// run takes the frame, on the caller's thread, with the settings of that moment; so are the
// failures, in list order. With ahead 0 each entry is read in turn when the run takes it.
class PreparedFrames {
public:
    PreparedFrames(const std::vector<FrameEntry>& entries, TargetSize target, int ahead, const SourceOptions& sources)
        : m_Entries(entries), m_Target(target), m_Ahead(std::max(ahead, 0)), m_Sources(sources) {}

    // Takes entry index: its own delay is read now, so that an entry whose delay cannot be read
    // fails before its picture is asked for.
    void Begin(int index, int defaultDelayMs) {
        const FrameEntry& line = m_Entries[static_cast<size_t>(index)];
        const ParsedFrameEntry entry = ParseFrameEntry(line, defaultDelayMs);
        // Read with another default, an entry keeps its delay only when the delay is its own.
        m_HasEntryDelay = ParseFrameEntry(line, defaultDelayMs + 1).DelayMs == entry.DelayMs;
        m_EntryDelayMs = entry.DelayMs;
        m_Inline.reset();
        m_Current.reset();
        if (m_Ahead == 0) {
            m_Inline = std::make_unique<TFrameSource>(entry.Path, m_Target.TargetWidth, m_Target.TargetHeight, m_Sources);
            return;
        }
        const int wanted = std::min(static_cast<int>(m_Entries.size()), index + m_Ahead);
        while (m_Started < wanted) m_Pending.push_back(Start(m_Started++));
        m_Current = std::move(m_Pending.front());
        m_Pending.pop_front();
    }

    // The taken entry's next frame as its source gives it; false after its last.
    bool Next(SourceFrame& frame) { return m_Inline ? m_Inline->Next(frame) : m_Current && m_Current->Next(frame); }
    int ExpectedFrames() const {
        return m_Inline ? m_Inline->ExpectedFrames() : m_Current ? m_Current->ExpectedFrames() : 1;
    }

    // The frame finished with the settings of this moment: its delay and the marks.
    PreparedFrame Finish(SourceFrame&& frame, FrameOptions options) const {
        const int delayMs = m_HasEntryDelay ? m_EntryDelayMs : frame.DelayMs.value_or(options.DefaultDelay);
        PreparedFrame prepared{std::move(frame.Work), std::move(options), delayMs};
        DrawFrameMarks(*prepared.Work, prepared.Options);
        return prepared;
    }

private:
    std::unique_ptr<TFramesAhead> Start(int index) const {
        // The path does not depend on the settings; an entry whose delay cannot be read fails in
        // Begin before its frames are asked for.
        try {
            return std::make_unique<TFramesAhead>(ParseFrameEntry(m_Entries[static_cast<size_t>(index)], 0).Path,
                                                  m_Target.TargetWidth, m_Target.TargetHeight, m_Sources);
        } catch (const EConvertError&) {
            return nullptr;
        }
    }

    const std::vector<FrameEntry>& m_Entries;
    TargetSize m_Target;
    int m_Ahead;
    SourceOptions m_Sources;
    int m_Started = 0;
    // Entries started and not yet taken; their threads are joined before the object goes.
    std::deque<std::unique_ptr<TFramesAhead>> m_Pending;
    std::unique_ptr<TFramesAhead> m_Current;
    std::unique_ptr<TFrameSource> m_Inline;
    // The taken entry's own delay, which sets each of its frames.
    bool m_HasEntryDelay = false;
    int m_EntryDelayMs = 0;
};

// A palette chosen for one frame. Large frames are sampled: the palette comes out the same to
// within rounding, at a fraction of the time and memory.
std::vector<TRgb> FramePaletteOf(const TBitmap& work, int transparencyMode) {
    const int64_t pixels = int64_t{work.Width()} * work.Height();
    const int step = static_cast<int>(std::max<int64_t>(1, (pixels + kFrameSamplePixels - 1) / kFrameSamplePixels));
    TColourSample sample;
    if (!work.Empty())
        sample.AddPixels(work.ScanLine(0), work.Width(), work.Height(), static_cast<ptrdiff_t>(work.Stride()), step);
    return ChoosePalette(sample, kMaxPaletteColours, KeyColourOf(work, transparencyMode));
}

// The frame in the palette's indices, with the palette as its colour table.
std::unique_ptr<TBitmap> IndexedFrame(const TBitmap& work, const std::vector<TRgb>& palette, DitherKind dither,
                                      int transparencyMode) {
    auto indexed = std::make_unique<TBitmap>(work.Width(), work.Height(), TPixelFormat::Bit8);
    indexed->SetPalette(PaletteOf(palette));
    std::optional<int> keyIndex;
    if (const std::optional<TRgb> key = KeyColourOf(work, transparencyMode)) {
        const auto found = std::find(palette.begin(), palette.end(), *key);
        if (found != palette.end()) keyIndex = static_cast<int>(found - palette.begin());
    }
    if (!indexed->Empty())
        MapToPalette(work.ScanLine(0), work.Width(), work.Height(), static_cast<ptrdiff_t>(work.Stride()), palette,
                     dither, keyIndex, indexed->ScanLine(0), static_cast<ptrdiff_t>(indexed->Stride()));
    return indexed;
}

// Frames mapped to chosen palettes. A frame identical to the one before, whose picture stays on
// screen, is added as its top-left pixel alone: the same picture costs a few bytes, not a frame.
class ChosenColourFrames {
public:
    explicit ChosenColourFrames(DitherKind dither) : m_Dither(dither) {}

    void Append(TGIFAnimation& animation, const TBitmap& work, const std::vector<TRgb>& palette,
                const FrameOptions& options, int delayMs) {
        const std::unique_ptr<TBitmap> frame = IndexedFrame(work, palette, m_Dither, options.TransparencyMode);
        const TBitmap& indexed = *frame;

        const bool repeated = m_HasLast && palette == m_LastPalette && SamePixels(indexed) && LastFrameStays(animation);
        if (repeated) {
            TBitmap pixel(1, 1, TPixelFormat::Bit8);
            pixel.SetPalette(indexed.Palette());
            pixel.ScanLine(0)[0] = indexed.ScanLine(0)[0];
            AppendPreparedFrame(animation, pixel, options.TransparencyMode, delayMs, options.ClearBackground);
            return;
        }
        AppendPreparedFrame(animation, indexed, options.TransparencyMode, delayMs, options.ClearBackground);
        Remember(indexed, palette);
    }

private:
    bool SamePixels(const TBitmap& indexed) const {
        if (indexed.Width() != m_LastWidth || indexed.Height() != m_LastHeight) return false;
        for (int y = 0; y < m_LastHeight; ++y)
            if (std::memcmp(indexed.ScanLine(y), m_LastPixels.data() + static_cast<size_t>(y) * m_LastWidth,
                            static_cast<size_t>(m_LastWidth)) != 0)
                return false;
        return true;
    }
    // Whether the frame added last is still on screen when the next one is drawn.
    static bool LastFrameStays(const TGIFAnimation& animation) {
        const TGIFImageList& frames = animation.CurrentAnimation()->Frames();
        const TGIFGraphicControlExtension* control = frames.ItemAt(frames.ItemCount() - 1)->ControlExt();
        return !control || (control->DisposalMethod() != Disposal::RestoreBackground &&
                            control->DisposalMethod() != Disposal::RestorePrevious);
    }
    void Remember(const TBitmap& indexed, const std::vector<TRgb>& palette) {
        m_HasLast = true;
        m_LastPalette = palette;
        m_LastWidth = indexed.Width();
        m_LastHeight = indexed.Height();
        m_LastPixels.resize(static_cast<size_t>(m_LastWidth) * m_LastHeight);
        for (int y = 0; y < m_LastHeight; ++y)
            std::memcpy(m_LastPixels.data() + static_cast<size_t>(y) * m_LastWidth, indexed.ScanLine(y),
                        static_cast<size_t>(m_LastWidth));
    }

    DitherKind m_Dither;
    bool m_HasLast = false;
    std::vector<TRgb> m_LastPalette;
    std::vector<uint8_t> m_LastPixels;
    int m_LastWidth = 0;
    int m_LastHeight = 0;
};

// Every frame was given the same table: it becomes the file's global table and the frames keep none.
void MoveToGlobalTable(TGIFImage& document, const std::vector<TRgb>& palette) {
    document.GlobalMap().LoadFromPalette(PaletteOf(palette));
    for (int i = 0; i < document.Frames().ItemCount(); ++i) document.Frames().ItemAt(i)->LocalMap().Reset();
}

}  // namespace

namespace {

constexpr std::pair<ColourMode, const char*> kColourModeNames[] = {
    {ColourMode::Halftone, "halftone"}, {ColourMode::PerFrame, "frame"}, {ColourMode::Shared, "shared"}};
constexpr std::pair<DitherKind, const char*> kDitherNames[] = {
    {DitherKind::Nearest, "none"},       {DitherKind::FloydSteinberg, "floyd-steinberg"},
    {DitherKind::Stucki, "stucki"},      {DitherKind::Sierra, "sierra"},
    {DitherKind::JarvisJudiceNinke, "jarvis"}, {DitherKind::StevensonArce, "stevenson-arce"},
    {DitherKind::Burkes, "burkes"}};

template <class Kind, size_t N>
const char* NameOf(const std::pair<Kind, const char*> (&names)[N], Kind kind) {
    for (const auto& [value, name] : names)
        if (value == kind) return name;
    return names[0].second;
}

template <class Kind, size_t N>
std::optional<Kind> KindOf(const std::pair<Kind, const char*> (&names)[N], std::string_view name) {
    for (const auto& [value, text] : names)
        if (name == text) return value;
    return std::nullopt;
}

}  // namespace

const char* ColourModeName(ColourMode mode) { return NameOf(kColourModeNames, mode); }
std::optional<ColourMode> ColourModeFromName(std::string_view name) { return KindOf(kColourModeNames, name); }
const char* DitherName(DitherKind dither) { return NameOf(kDitherNames, dither); }
std::optional<DitherKind> DitherFromName(std::string_view name) { return KindOf(kDitherNames, name); }

void ShowChosenColours(TBitmap& work, const ColourOptions& colours, int transparencyMode) {
    if (colours.Mode == ColourMode::Halftone || work.Empty()) return;
    const std::vector<TRgb> palette = FramePaletteOf(work, transparencyMode);
    const std::unique_ptr<TBitmap> indexed = IndexedFrame(work, palette, colours.Dither, transparencyMode);
    std::vector<uint8_t> row(static_cast<size_t>(work.Width()) * 3);
    for (int y = 0; y < work.Height(); ++y) {
        const uint8_t* indices = indexed->ScanLine(y);
        for (int x = 0; x < work.Width(); ++x) {
            const TRgb& colour = palette[indices[x]];
            row[3 * x] = colour.Blue;
            row[3 * x + 1] = colour.Green;
            row[3 * x + 2] = colour.Red;
        }
        std::memcpy(work.ScanLine(y), row.data(), row.size());
    }
}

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

void ConvertList(const std::vector<FrameEntry>& entries, const std::string& outputPath, const ConvertHooks& hooks,
                 const ColourOptions& colours, const SourceOptions& sources) {
    if (entries.empty()) throw EInvalidGraphicOperation("The frame list is empty");
    const auto readOptions = [&] { return hooks.ReadOptions ? hooks.ReadOptions() : FrameOptions{}; };

    // A local assembly: a failed run releases its document at once instead of holding it until the
    // next run, and runs cannot disturb each other.
    TGIFAnimation animation;
    animation.BeginAnimation(true);
    TargetSize target;
    {
        const FrameOptions options = readOptions();
        CheckOutputIsNoInput(entries, outputPath, options.PictureMarkOn ? options.PictureMarkPath : std::string());
        const ParsedFrameEntry first = ParseFrameEntry(entries.front(), options.DefaultDelay);
        const EntrySize size = ProbeEntrySize(first.Path, sources);
        target = ComputeTargetSize(size.Width, size.Height, options.SizeMode, options.CustomWidth,
                                   options.CustomHeight);
    }
    CheckTargetSize(target);
    // Opened before the long loop, so that a folder that is missing or read-only shows at once.
    TSafeFileStream output(outputPath);

    const int count = static_cast<int>(entries.size());
    // The share of the run done, in steps weighed by what they cost: a pass over an entry loads,
    // fits and maps its pictures; writing the frames, whose codes are kept, only copies them.
    const int steps = count * (kWritingWeight + kPassWeight * (colours.Mode == ColourMode::Shared ? 2 : 1));
    int done = 0;
    const auto progress = [&](int within = 0) {
        if (hooks.Progress) hooks.Progress(done + within, steps);
    };
    // One pass over the entries' frames in order, prepared ahead on worker threads. use gets the
    // frame's number in the run and the frames its entry is expected to give.
    int frameCount = 0;
    const auto eachPrepared = [&](auto statusText, const std::function<void(int, int, PreparedFrame&)>& use) {
        PreparedFrames pictures(entries, target, hooks.PicturesAhead, sources);
        frameCount = 0;
        for (int i = 0; i < count; ++i) {
            if (hooks.SetStatus) hooks.SetStatus(statusText(count, i + 1));
            progress();
            if (hooks.ProcessMessages) hooks.ProcessMessages();
            pictures.Begin(i, readOptions().DefaultDelay);
            SourceFrame frame;
            bool more = pictures.Next(frame);
            for (int taken = 1; more; ++taken) {
                PreparedFrame prepared = pictures.Finish(std::move(frame), readOptions());
                assert(prepared.Work->Width() == target.TargetWidth && prepared.Work->Height() == target.TargetHeight);
                use(frameCount++, pictures.ExpectedFrames(), prepared);
                prepared.Work.reset();
                // A picture is one frame; the frames of a video or an animation each get the
                // window's attention, so that Cancel acts inside a clip.
                more = pictures.Next(frame);
                if (!more) break;
                if (hooks.SetStatus) hooks.SetStatus(statusText(count, i + 1) + ClipFrameText(taken + 1));
                progress(kPassWeight * taken / std::max(pictures.ExpectedFrames(), taken + 1));
                if (hooks.ProcessMessages) hooks.ProcessMessages();
            }
            done += kPassWeight;
        }
    };

    std::optional<std::vector<TRgb>> shared;
    if (colours.Mode == ColourMode::Shared) {
        // Every n-th pixel of every picture, so that the sample stays small however long the list.
        const int64_t pixels = int64_t{target.TargetWidth} * target.TargetHeight * count;
        const int step = static_cast<int>(std::max<int64_t>(1, (pixels + kSharedSamplePixels - 1) / kSharedSamplePixels));
        TColourSample sample;
        std::optional<TRgb> key;
        eachPrepared(SharedColoursProgressText, [&](int i, int expected, PreparedFrame& frame) {
            const TBitmap& work = *frame.Work;
            // The frames of a clip share the sample of one picture.
            const int frameStep = static_cast<int>(std::min<int64_t>(int64_t{step} * std::max(expected, 1), INT32_MAX));
            sample.AddPixels(work.ScanLine(0), work.Width(), work.Height(), static_cast<ptrdiff_t>(work.Stride()),
                             frameStep);
            // One key for the whole file: the first frame's, as every frame shares the table.
            if (i == 0) key = KeyColourOf(work, frame.Options.TransparencyMode);
        });
        shared = ChoosePalette(sample, colours.Optimize ? TChangedFrames::kMaxSharedColours : kMaxPaletteColours, key);
    }

    // Lossy coding happens as each frame is coded, right after it is added; frames that store only
    // what changed are coded lossily as they are chosen, so that what they show is known.
    animation.CurrentAnimation()->Lossy = colours.Optimize ? 0 : colours.Lossy;
    std::optional<TChangedFrames> changed;
    if (colours.Optimize) changed.emplace(animation, target.TargetWidth, target.TargetHeight, colours);
    {
        ChosenColourFrames chosen(colours.Dither);
        eachPrepared(ConvertProgressText, [&](int, int, PreparedFrame& frame) {
            TBitmap& work = *frame.Work;
            const FrameOptions& options = frame.Options;
            if (changed) {
                changed->Append(work, shared ? &*shared : nullptr, options.TransparencyMode, options.ClearBackground,
                                frame.DelayMs);
            } else if (colours.Mode == ColourMode::Halftone) {
                work.SetPixelFormat(TPixelFormat::Bit8);
                AppendPreparedFrame(animation, work, options.TransparencyMode, frame.DelayMs, options.ClearBackground);
            } else {
                const std::vector<TRgb> palette = shared ? *shared : FramePaletteOf(work, options.TransparencyMode);
                chosen.Append(animation, work, palette, options, frame.DelayMs);
            }
            // The document is only written: the frame keeps its codes, so memory follows the file's
            // size rather than the number of frames.
            TGIFImageList& frames = animation.CurrentAnimation()->Frames();
            frames.ItemAt(frames.ItemCount() - 1)->ReleasePixelsForWriting();
        });
    }

    const std::unique_ptr<TGIFImage> document = animation.FinishAnimation();
    if (shared && !changed) MoveToGlobalTable(*document, *shared);
    // Coding a long file takes a while: messages run after every frame written, and an
    // interruption there leaves no file like one anywhere else.
    if (hooks.SetStatus) hooks.SetStatus(kConvertWritingText);
    progress();
    if (hooks.ProcessMessages) hooks.ProcessMessages();
    int written = 0;
    document->OnProgress = [&, writingFrom = done](TObject&, TProgressStage stage, int, bool, const TRect&,
                                                   const std::string&) {
        if (stage != TProgressStage::Running) return;
        ++written;
        done = writingFrom + static_cast<int>(int64_t{kWritingWeight} * count * written / std::max(frameCount, written));
        progress();
        if (hooks.ProcessMessages) hooks.ProcessMessages();
    };
    try {
        document->SaveToStream(output);
    } catch (const EWriteError&) {
        output.ThrowWriteFailure();  // with the system's reason, such as a full disk
    }
    if (hooks.BeforeCommit) hooks.BeforeCommit();
    output.Commit();
}

std::string ConvertProgressText(int count, int number) {
    return "共" + std::to_string(count) + "张图片正在处理第" + std::to_string(number) + "张,请等待......";
}

std::string ClipFrameText(int number) { return "(第" + std::to_string(number) + "帧)"; }

std::string SharedColoursProgressText(int count, int number) {
    return "共" + std::to_string(count) + "张图片正在选取共用颜色第" + std::to_string(number) + "张,请等待......";
}

std::string ConvertDoneStatusText(const std::string& outputPath) { return "生成完毕,保存到" + outputPath; }
