#include "app/runs/ChangedFrames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "colour/FramePalette.h"
#include "platform/Palette.h"

namespace {

// The pixels a frame's palette is chosen from, at most.
constexpr int64_t kSamplePixels = int64_t{4} << 20;
// The mean squared error (over the three channels) up to which the changed pixels of a frame take
// the global table instead of a table of their own: about one level a channel, or a little more
// than the first frame's own where its colours were many.
constexpr double kGlobalTableError = 2.0;
constexpr double kGlobalTableSlack = 1.25;

TRgb RgbOf(TColor colour) { return {RedOf(colour), GreenOf(colour), BlueOf(colour)}; }

TPalette PaletteOf(const std::vector<TRgb>& colours) {
    std::vector<TPaletteEntry> entries;
    for (const TRgb& colour : colours) entries.push_back({colour.Red, colour.Green, colour.Blue, 0});
    return TPalette(entries);
}

std::vector<TRgb> HalftoneTable() {
    std::vector<TRgb> table;
    for (const TPaletteEntry& entry : HalftonePalette().Entries()) table.push_back({entry.Red, entry.Green, entry.Blue});
    return table;
}

// The true colour a transparency mode keys, read from the picture before mapping.
std::optional<TRgb> KeyColourOf(const TBitmap& work, int transparencyMode) {
    switch (transparencyMode) {
    case TransparencyModes::Black: return RgbOf(kBlack);
    case TransparencyModes::White: return RgbOf(kWhite);
    case TransparencyModes::Corner: return RgbOf(work.PixelColor(0, work.Height() - 1));
    default: return std::nullopt;
    }
}

// The transparent index a whole frame would get: the lowest entry of the key's colour that a
// pixel uses (the corner mode keys the colour the corner pixel was mapped to), or -1.
int UsedKeyIndex(const std::vector<uint8_t>& indices, int width, int height, const std::vector<TRgb>& table,
                 int transparencyMode) {
    std::optional<TRgb> key;
    switch (transparencyMode) {
    case TransparencyModes::Black: key = RgbOf(kBlack); break;
    case TransparencyModes::White: key = RgbOf(kWhite); break;
    case TransparencyModes::Corner: key = table[indices[static_cast<size_t>(height - 1) * width]]; break;
    default: return -1;
    }
    std::array<bool, 256> used{};
    for (const uint8_t index : indices) used[index] = true;
    for (size_t i = 0; i < table.size(); ++i)
        if (used[i] && table[i] == *key) return static_cast<int>(i);
    return -1;
}

// How well a table serves a change is judged on a sample of its pixels: every n-th, 16384 at most.
size_t ErrorStep(size_t pixels) { return std::max<size_t>(1, pixels / 16384); }

// The colours a frame's own palette may have: its table costs three bytes an entry, rounded up to
// a power of two, which a small change would pay many times over for colours that hardly show.
// One entry of the table stays free for "unchanged".
int ColoursFor(int64_t changedPixels) {
    int entries = 256;
    while (entries > 16 && entries * int64_t{8} > changedPixels) entries /= 2;
    return entries - 1;
}

}  // namespace

TChangedFrames::TChangedFrames(TGIFAnimation& animation, int width, int height, const ColourOptions& colours)
    : m_Animation(animation),
      m_Colours(colours),
      m_Width(width),
      m_Height(height),
      m_Optimizer(animation, width, height, colours.Lossy),
      m_Keep(static_cast<size_t>(width) * height),
      m_Indices(static_cast<size_t>(width) * height) {
    if (colours.Mode == ColourMode::Halftone) m_Halftone = HalftoneTable();
}

bool TChangedFrames::MarkUnchanged(const TBitmap& work) {
    const size_t rowBytes = static_cast<size_t>(m_Width) * 3;
    const bool compare = m_HasPrevious && !m_Optimizer.ShowsBackground();
    if (!m_HasPrevious) m_Previous.resize(rowBytes * m_Height);
    for (int y = 0; y < m_Height; ++y) {
        const uint8_t* row = work.ScanLine(y);
        uint8_t* previous = m_Previous.data() + rowBytes * y;
        uint8_t* keep = m_Keep.data() + static_cast<size_t>(y) * m_Width;
        if (!compare) {
            std::fill_n(keep, m_Width, 0);
        } else if (std::memcmp(row, previous, rowBytes) == 0) {
            std::fill_n(keep, m_Width, 1);
        } else {
            // Eight pixels at a time where they are all the same, as they mostly are.
            int x = 0;
            for (; x + 8 <= m_Width; x += 8) {
                if (std::memcmp(row + 3 * x, previous + 3 * x, 24) == 0) {
                    std::fill_n(keep + x, 8, 1);
                    continue;
                }
                for (int i = x; i < x + 8; ++i)
                    keep[i] = row[3 * i] == previous[3 * i] && row[3 * i + 1] == previous[3 * i + 1] &&
                              row[3 * i + 2] == previous[3 * i + 2];
            }
            for (; x < m_Width; ++x)
                keep[x] = row[3 * x] == previous[3 * x] && row[3 * x + 1] == previous[3 * x + 1] &&
                          row[3 * x + 2] == previous[3 * x + 2];
        }
        std::memcpy(previous, row, rowBytes);
    }
    m_HasPrevious = true;
    return compare;
}

void TChangedFrames::Append(TBitmap& work, const std::vector<TRgb>* shared, int transparencyMode,
                            bool clearBackground, int delayMs) {
    if (m_Colours.Mode == ColourMode::Halftone) {
        // The halftone colour of a pixel depends on its own colour only: comparing the indices is
        // comparing the pictures.
        work.SetPixelFormat(TPixelFormat::Bit8);
        for (int y = 0; y < m_Height; ++y)
            std::memcpy(m_Indices.data() + static_cast<size_t>(y) * m_Width, work.ScanLine(y), m_Width);
        AppendIndexed(m_Halftone, UsedKeyIndex(m_Indices, m_Width, m_Height, m_Halftone, transparencyMode),
                      -1, false, clearBackground, delayMs);
        return;
    }

    const bool useKeep = MarkUnchanged(work);
    const std::optional<TRgb> key = KeyColourOf(work, transparencyMode);
    std::vector<TRgb> palette;
    int freeIndex = -1;
    if (m_Colours.Mode == ColourMode::Shared && shared) {
        palette = *shared;
    } else {
        // The palette serves the pixels that change; the others keep what is shown.
        // Room for a whole screen once, so that no pixel pays for growing it.
        m_Changed.resize(static_cast<size_t>(m_Width) * m_Height * 3);
        uint8_t* changed = m_Changed.data();
        for (int y = 0; y < m_Height; ++y) {
            const uint8_t* row = work.ScanLine(y);
            const uint8_t* keep = m_Keep.data() + static_cast<size_t>(y) * m_Width;
            for (int x = 0; x < m_Width; ++x, row += 3)
                if (!useKeep || !keep[x]) {
                    changed[0] = row[0], changed[1] = row[1], changed[2] = row[2];
                    changed += 3;
                }
        }
        m_ChangedBytes = static_cast<size_t>(changed - m_Changed.data());
        if (m_Global && FitsGlobalTable(key)) {
            palette = *m_Global;
            freeIndex = m_GlobalFree;
        } else {
            const int64_t count = static_cast<int64_t>(m_ChangedBytes / 3);
            const int step = static_cast<int>(std::max<int64_t>(1, (count + kSamplePixels - 1) / kSamplePixels));
            TColourSample sample;
            if (count > 0)
                sample.AddPixels(m_Changed.data(), static_cast<int>(count), 1, static_cast<ptrdiff_t>(m_ChangedBytes),
                                 step);
            palette = m_Chooser.Choose(sample, ColoursFor(count), key);
        }
    }
    std::optional<int> keyIndex;
    if (key) {
        const auto found = std::find(palette.begin(), palette.end(), *key);
        if (found != palette.end()) keyIndex = static_cast<int>(found - palette.begin());
    }
    MapChangedToPalette(work.ScanLine(0), m_Width, m_Height, static_cast<ptrdiff_t>(work.Stride()), palette,
                        m_Colours.Dither, keyIndex, useKeep ? m_Keep.data() : nullptr, m_Indices.data(), m_Width);

    // One entry more than the mapping knows, that no pixel takes: the transparent "unchanged".
    std::vector<TRgb> table = palette;
    if (freeIndex < 0 && table.size() < 256) {
        freeIndex = static_cast<int>(table.size());
        table.push_back(table.front());
    }
    if (!m_GlobalChosen && m_Colours.Mode == ColourMode::PerFrame && table.size() > 128) {
        // A first table of many colours becomes the file's global table, at full depth, so that
        // later frames whose changes it serves need no table of their own.
        m_GlobalFree = freeIndex;
        m_GlobalKey = key;
        m_GlobalError = MappingError(m_Changed.data(), m_ChangedBytes / 3, palette, ErrorStep(m_ChangedBytes / 3));
        table.resize(256, table.front());
    }
    AppendIndexed(table, UsedKeyIndex(m_Indices, m_Width, m_Height, table, transparencyMode), freeIndex, useKeep,
                  clearBackground, delayMs);
}

// Whether the global table serves the changed pixels about as well as it served the first frame,
// with the same key.
bool TChangedFrames::FitsGlobalTable(const std::optional<TRgb>& key) const {
    if (key != m_GlobalKey) return false;
    const double allowed = std::max(kGlobalTableError, m_GlobalError * kGlobalTableSlack);
    return MappingError(m_Changed.data(), m_ChangedBytes / 3, *m_Global, ErrorStep(m_ChangedBytes / 3)) <= allowed;
}

void TChangedFrames::AppendIndexed(const std::vector<TRgb>& table, int keyIndex, int freeIndex, bool useKeep,
                                   bool clearBackground, int delayMs) {
    TScreenFrame frame;
    frame.Indices = m_Indices.data();
    frame.Stride = m_Width;
    frame.Table = table;
    frame.KeyIndex = keyIndex;
    frame.Keep = useKeep ? m_Keep.data() : nullptr;
    frame.FreeIndex = freeIndex;
    // As a whole frame: the screen is cleared after a frame made transparent.
    frame.ClearAfter = keyIndex >= 0 && clearBackground;
    // A negative delay from a list entry is no delay; a long one is cut to the most a frame holds.
    frame.DelayMs = static_cast<uint32_t>(std::clamp<int64_t>(delayMs, 0, kMaxFrameDelayMs));
    TGIFImage& document = *m_Animation.CurrentAnimation();
    if (!m_GlobalChosen) {
        m_GlobalChosen = true;
        // Palettes chosen per frame keep a small first table to themselves: a global table at full
        // depth would cost more than it saves.
        if (m_Colours.Mode != ColourMode::PerFrame || table.size() == 256) {
            m_Global = table;
            document.GlobalMap().LoadFromPalette(PaletteOf(table));
        }
    }
    const int index = m_Optimizer.Append(frame);
    // Set before the frame is coded: it codes for the table it is drawn with.
    if (m_Global && table == *m_Global) document.Frames().ItemAt(index)->LocalMap().Reset();
}
