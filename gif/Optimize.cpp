#include "gif/Optimize.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "gif/Extensions.h"
#include "gif/LzwEncoder.h"
#include "platform/Bitmap.h"
#include "platform/Palette.h"
#include "platform/Stream.h"

namespace {

// No colour packs to this: the pixel shows the background.
constexpr uint32_t kClear = 0xFF000000u;

uint32_t Pack(const TRgb& colour) {
    return (uint32_t{colour.Red} << 16) | (uint32_t{colour.Green} << 8) | colour.Blue;
}

int DepthOf(size_t entries) {
    int depth = 1;
    while ((size_t{1} << depth) < entries) ++depth;
    return depth;
}

struct Rect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;  // right and bottom exclusive
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    void Add(int x, int y) {
        if (Empty()) {
            *this = {x, y, x + 1, y + 1};
            return;
        }
        Left = std::min(Left, x);
        Top = std::min(Top, y);
        Right = std::max(Right, x + 1);
        Bottom = std::max(Bottom, y + 1);
    }
};

// What a pixel of the next frame does to the screen: changes it, or leaves it, with its own entry
// showing it again or not.
constexpr uint8_t kChanges = 0, kDrawable = 1, kUnchanged = 2;

// Areas whose first eighth holds this many pixels are tried on that eighth first; a start whose
// codes there are this many percent larger than the other's is not tried on the whole.
constexpr int kTrialParts = 8;
constexpr int64_t kTrialPixels = 16384;
constexpr size_t kTrialMargin = 8;
constexpr int kTrialEvery = 8;

// Codes width x height indices, each of which may take its alternative (none: no choices), at the
// table's own depth, and returns the image data; chosen receives the values taken, which coded
// losslessly give the same codes.
std::vector<uint8_t> ChooseCoding(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>* alternatives,
                                  std::vector<uint8_t>& chosen, int width, int height, std::span<const TRgb> table,
                                  int lossy, int transparentIndex) {
    chosen.resize(pixels.size());
    TMemoryStream codes;
    TLZWEncoder encoder;
    if (lossy > 0) encoder.SetLossy(lossy, table, transparentIndex);
    encoder.SetChoices(alternatives ? alternatives->data() : nullptr, chosen.data());
    encoder.Encode(codes, DepthOf(table.size()), static_cast<int>(table.size()), pixels.data(), false, height, width);
    return codes.Bytes();
}

TPalette PaletteOf(std::span<const TRgb> table) {
    std::vector<TPaletteEntry> entries;
    entries.reserve(table.size());
    for (const TRgb& colour : table) entries.push_back({colour.Red, colour.Green, colour.Blue, 0});
    return TPalette(entries);
}

}  // namespace

TFrameOptimizer::TFrameOptimizer(TGIFAnimation& animation, int width, int height, int lossy)
    : m_Animation(animation),
      m_Width(width),
      m_Height(height),
      m_Lossy(lossy),
      m_Shown(static_cast<size_t>(width) * height, kClear),
      m_ClearPixels(int64_t{width} * height),
      m_State(m_Shown.size()) {}

int TFrameOptimizer::Append(const TScreenFrame& frame) {
    assert(!frame.Table.empty() && frame.Table.size() <= 256);
    const TGIFImage* document = m_Animation.CurrentAnimation();
    const bool first = document == nullptr || document->Frames().ItemCount() == 0;
    const int tableSize = static_cast<int>(frame.Table.size());
    std::array<uint32_t, 256> colours{};
    for (int i = 0; i < tableSize; ++i) colours[i] = Pack(frame.Table[i]);

    // Copies the loops keep in registers: the bytes they write might otherwise alias these.
    const int screenWidth = m_Width;
    const int keyIndex = frame.KeyIndex;
    const bool clearAfter = frame.ClearAfter;

    // The screen the frame should leave, and where it differs from what is shown.
    Rect changed, covered;
    for (int y = 0; y < m_Height; ++y) {
        const uint8_t* indices = frame.Indices + y * frame.Stride;
        const uint8_t* keep = frame.Keep ? frame.Keep + y * frame.Stride : nullptr;
        const uint32_t* shown = m_Shown.data() + static_cast<size_t>(y) * m_Width;
        uint8_t* state = m_State.data() + static_cast<size_t>(y) * m_Width;
        // The row's first and last changed and covered pixels, added once a row.
        int firstChanged = screenWidth, lastChanged = -1, firstCovered = screenWidth, lastCovered = -1;
        for (int x = 0; x < screenWidth; ++x) {
            const int index = indices[x];
            assert(index < tableSize);
            const uint32_t before = shown[x];
            const bool kept = keep && keep[x] != 0 && before != kClear;
            const uint32_t value = kept || index == keyIndex ? before : colours[index];
            // Unchanged pixels note whether their own entry shows them again.
            const uint8_t does = value != before                                ? kChanges
                                 : index != keyIndex && colours[index] == value ? kDrawable
                                                                                : kUnchanged;
            state[x] = does;
            if (does == kChanges) {
                firstChanged = std::min(firstChanged, x);
                lastChanged = x;
            }
            if (clearAfter && value != kClear) {
                firstCovered = std::min(firstCovered, x);
                lastCovered = x;
            }
        }
        if (lastChanged >= 0) {
            changed.Add(firstChanged, y);
            changed.Add(lastChanged, y);
        }
        if (clearAfter && lastCovered >= 0) {
            covered.Add(firstCovered, y);
            covered.Add(lastCovered, y);
        }
    }
    Rect area = changed;
    if (!covered.Empty()) {
        area.Add(covered.Left, covered.Top);
        area.Add(covered.Right - 1, covered.Bottom - 1);
    }
    if (first) area = {0, 0, m_Width, m_Height};
    // A frame holds at least one pixel: an unchanged screen is one transparent pixel.
    if (area.Empty()) area = {0, 0, 1, 1};

    // Indices that some pixel must draw: those that change the screen, and those that show their
    // own colour again in the opaque candidate.
    // Marks go to entry 256, which stands for none, where a pixel draws nothing: no branch a pixel.
    std::array<uint8_t, 257> drawnChanged{}, drawnAll{};
    uint8_t unchangedSeen = 0;
    static_assert(kChanges == 0);
    for (int y = area.Top; y < area.Bottom; ++y) {
        const uint8_t* indices = frame.Indices + y * frame.Stride;
        const uint8_t* state = m_State.data() + static_cast<size_t>(y) * m_Width;
        for (int x = area.Left; x < area.Right; ++x) {
            const int index = indices[x];
            const uint8_t does = state[x];
            drawnChanged[does == kChanges ? index : 256] = 1;
            // An unchanged pixel may be drawn again where its own entry has the colour shown.
            drawnAll[does != kUnchanged ? index : 256] = 1;
            unchangedSeen |= does;
        }
    }
    const bool anyUnchanged = unchangedSeen != 0;
    // The transparent index: the key's, else a free one; usable by the opaque candidate only when
    // that candidate draws no pixel with it.
    int transparent = -1;
    bool opaqueUsable = true;
    if (frame.KeyIndex >= 0) {
        transparent = frame.KeyIndex;
    } else if (anyUnchanged) {
        if (frame.FreeIndex >= 0 && frame.FreeIndex < tableSize && !drawnAll[frame.FreeIndex]) transparent = frame.FreeIndex;
        for (int i = 0; transparent < 0 && i < tableSize; ++i)
            if (!drawnAll[i]) transparent = i;
        for (int i = 0; transparent < 0 && i < tableSize; ++i)
            if (!drawnChanged[i]) {
                transparent = i;
                opaqueUsable = false;
            }
    }

    // The values a pixel of the area may take: unchanged pixels transparent, or drawn again in their
    // own colour where they have one (a run of one index can code smaller than a hole).
    const int width = area.Width(), height = area.Height();
    const size_t count = static_cast<size_t>(width) * height;
    m_Rect.resize(count);
    m_Opaque.resize(count);
    bool opaqueDiffers = false;
    for (int y = area.Top; y < area.Bottom; ++y) {
        const uint8_t* indices = frame.Indices + y * frame.Stride;
        const uint8_t* state = m_State.data() + static_cast<size_t>(y) * m_Width;
        uint8_t* holes = m_Rect.data() + static_cast<size_t>(y - area.Top) * width;
        uint8_t* opaque = m_Opaque.data() + static_cast<size_t>(y - area.Top) * width;
        if (transparent < 0) {
            std::copy_n(indices + area.Left, width, holes);
            std::copy_n(indices + area.Left, width, opaque);
            continue;
        }
        const uint8_t hole = static_cast<uint8_t>(transparent);
        uint8_t differs = 0;
        for (int x = area.Left; x < area.Right; ++x) {
            const uint8_t index = indices[x];
            const uint8_t does = state[x];
            const int i = x - area.Left;
            holes[i] = does == kChanges ? index : hole;
            opaque[i] = does == kUnchanged ? hole : index;
            differs |= holes[i] ^ opaque[i];
        }
        opaqueDiffers = opaqueDiffers || differs != 0;
    }
    // The coder picks, pixel by pixel, whichever of the two values an unchanged pixel may take
    // continues the string it is matching; starting from either candidate, the smaller wins.
    // The coded data of the pixels chosen, when they were coded on the way.
    std::vector<uint8_t> coded;
    if (opaqueUsable && opaqueDiffers) {
        // On a large area the first rows mostly tell which start wins: where they tell it clearly,
        // only the winner is coded whole.
        // A start that won clearly goes on winning on frames like it: the trial is made again every
        // kTrialEvery frames, or as soon as it was not clear.
        bool tryHoles = true, tryOpaque = true;
        const int firstRows = height / kTrialParts;
        if (static_cast<int64_t>(firstRows) * width >= kTrialPixels) {
            if (m_ClearWinner != Start::Both && m_FramesSinceTrial + 1 < kTrialEvery) {
                ++m_FramesSinceTrial;
                tryHoles = m_ClearWinner == Start::Holes;
                tryOpaque = !tryHoles;
            } else {
                const size_t holes =
                    ChooseCoding(m_Rect, &m_Opaque, m_FromHoles, width, firstRows, frame.Table, m_Lossy, transparent)
                        .size();
                const size_t opaque =
                    ChooseCoding(m_Opaque, &m_Rect, m_Chosen, width, firstRows, frame.Table, m_Lossy, transparent).size();
                tryHoles = holes <= opaque + opaque * kTrialMargin / 100;
                tryOpaque = opaque <= holes + holes * kTrialMargin / 100;
                m_ClearWinner = tryHoles && tryOpaque ? Start::Both : tryHoles ? Start::Holes : Start::Opaque;
                m_FramesSinceTrial = 0;
            }
        }
        std::vector<uint8_t> fromHoles, fromOpaque;
        if (tryHoles)
            fromHoles = ChooseCoding(m_Rect, &m_Opaque, m_FromHoles, width, height, frame.Table, m_Lossy, transparent);
        if (tryOpaque)
            fromOpaque = ChooseCoding(m_Opaque, &m_Rect, m_Chosen, width, height, frame.Table, m_Lossy, transparent);
        const bool opaqueWins = !tryHoles || (tryOpaque && fromOpaque.size() < fromHoles.size());
        m_Rect.swap(opaqueWins ? m_Chosen : m_FromHoles);
        coded = std::move(opaqueWins ? fromOpaque : fromHoles);
    } else if (m_Lossy > 0) {
        coded = ChooseCoding(m_Rect, nullptr, m_Chosen, width, height, frame.Table, m_Lossy, transparent);
        m_Rect.swap(m_Chosen);
    }

    TBitmap picture(width, height, TPixelFormat::Bit8);
    picture.SetPalette(PaletteOf(frame.Table));
    for (int y = 0; y < height; ++y)
        std::copy_n(m_Rect.data() + static_cast<size_t>(y) * width, width, picture.ScanLine(y));
    const int index = m_Animation.AppendFrame(picture, false, frame.DelayMs, static_cast<uint16_t>(area.Left),
                                              static_cast<uint16_t>(area.Top), false);
    TGIFSubImage& added = *m_Animation.CurrentAnimation()->Frames().ItemAt(index);
    TGIFGraphicControlExtension* control = added.ControlExt();
    assert(control);
    if (transparent >= 0) {
        control->SetTransparency(true);
        control->SetTransparentIndex(transparent);
    }
    control->SetDisposalMethod(frame.ClearAfter ? Disposal::RestoreBackground : Disposal::Keep);
    added.DropCachedBitmap();
    if (!coded.empty())
        added.KeepCodedPixels(std::move(coded), DepthOf(frame.Table.size()), static_cast<int>(frame.Table.size()));

    // What a viewer shows after the frame and its disposal.
    if (!frame.ClearAfter && m_ClearPixels == 0) {
        // No pixel is or becomes clear: the drawn ones change what is shown, the others keep it.
        for (int y = area.Top; y < area.Bottom; ++y) {
            const uint8_t* coded = m_Rect.data() + static_cast<size_t>(y - area.Top) * width;
            uint32_t* shown = m_Shown.data() + static_cast<size_t>(y) * m_Width + area.Left;
            for (int i = 0; i < width; ++i)
                if (coded[i] != transparent) shown[i] = colours[coded[i]];
        }
        return index;
    }
    for (int y = area.Top; y < area.Bottom; ++y) {
        const uint8_t* coded = m_Rect.data() + static_cast<size_t>(y - area.Top) * width;
        uint32_t* shown = m_Shown.data() + static_cast<size_t>(y) * m_Width;
        for (int x = area.Left; x < area.Right; ++x) {
            const uint8_t value = coded[x - area.Left];
            const uint32_t before = shown[x];
            uint32_t after = value == transparent ? before : colours[value];
            if (frame.ClearAfter) after = kClear;
            m_ClearPixels += (after == kClear) - (before == kClear);
            shown[x] = after;
        }
    }
    return index;
}
