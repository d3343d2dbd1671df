#pragma once
// A metafile kept as its header and records, with the size read from its header. The records are
// drawn by a player that a higher layer installs: this layer does no vector drawing.

#include <cstdint>
#include <vector>

#include "platform/Graphic.h"

class TMetafile;

// Draws the metafile's records scaled into rect of the canvas.
using TMetafilePlayer = void (*)(const TMetafile& metafile, TCanvas& canvas, const TRect& rect);

class TMetafile : public TGraphic {
public:
    // The process-wide player; installing it again is harmless.
    static void InstallPlayer(TMetafilePlayer player);

    std::string ClassName() const override { return "TMetafile"; }

    bool Empty() const override { return m_Records.empty(); }
    int Width() const override { return m_Width; }
    int Height() const override { return m_Height; }
    void SetWidth(int width) override { m_Width = width; }
    void SetHeight(int height) override { m_Height = height; }

    const std::vector<uint8_t>& Records() const { return m_Records; }

    void Assign(const TPersistent& source) override;
    // Through the installed player; EInvalidGraphicOperation when there is none.
    void Draw(TCanvas& canvas, const TRect& rect) override;
    void SaveToStream(TStream& stream) const override;
    // Keeps the header and the records up to the end record (never what follows it) and takes the
    // size from the header (0 x 0 when it gives none); a size beyond the picture size limit fails
    // with EOutOfMemory.
    void LoadFromStream(TStream& stream) override;

private:
    std::vector<uint8_t> m_Records;
    int m_Width = 0;
    int m_Height = 0;
};
