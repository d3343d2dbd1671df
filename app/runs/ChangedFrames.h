#pragma once
// The conversion's frames when only what changed is stored: each prepared picture is mapped to
// its colours and handed to the frame optimizer as the screen it should show. Pictures are
// compared in true colour, before any mapping: a pixel whose picture did not change keeps what is
// shown, so palettes chosen per frame and diffusion never make a still area shimmer.

#include <optional>
#include <vector>

#include "app/runs/ConvertRun.h"
#include "colour/FramePalette.h"
#include "colour/Octree.h"
#include "gif/Optimize.h"
#include "platform/Bitmap.h"

class TChangedFrames {
public:
    // A shared palette holds at most kMaxSharedColours colours: one entry of the table stays free
    // to stand for unchanged pixels.
    static constexpr int kMaxSharedColours = 255;

    // The animation must be open and empty; every frame is width x height.
    TChangedFrames(TGIFAnimation& animation, int width, int height, const ColourOptions& colours);

    // Appends the prepared 24-bit picture; shared is the palette chosen for all frames in the
    // shared mode and ignored otherwise. The halftone mode turns work into 8 bits in place. The
    // table of the halftone and shared modes is the file's global table, and so is a first
    // frame's palette of many colours.
    void Append(TBitmap& work, const std::vector<TRgb>* shared, int transparencyMode, bool clearBackground,
                int delayMs);

private:
    // Marks the pixels whose picture equals the previous one's, and remembers this picture.
    bool MarkUnchanged(const TBitmap& work);
    bool FitsGlobalTable(const std::optional<TRgb>& key) const;
    // Appends the frame in m_Indices; the first frame's table becomes the file's global table and
    // every frame drawn with it carries no table of its own.
    void AppendIndexed(const std::vector<TRgb>& table, int keyIndex, int freeIndex, bool useKeep,
                       bool clearBackground, int delayMs);

    TGIFAnimation& m_Animation;
    ColourOptions m_Colours;
    int m_Width;
    int m_Height;
    TFrameOptimizer m_Optimizer;
    std::vector<TRgb> m_Halftone;
    bool m_GlobalChosen = false;
    std::optional<std::vector<TRgb>> m_Global;
    int m_GlobalFree = -1;
    double m_GlobalError = 0;  // how well the global table served the first frame
    std::optional<TRgb> m_GlobalKey;
    std::vector<uint8_t> m_Previous;  // the previous picture's blue, green, red rows, packed
    bool m_HasPrevious = false;
    std::vector<uint8_t> m_Keep;
    std::vector<uint8_t> m_Indices;
    std::vector<uint8_t> m_Changed;  // blue, green, red of the changed pixels: the first m_ChangedBytes
    size_t m_ChangedBytes = 0;
    TPaletteChooser m_Chooser;
};
