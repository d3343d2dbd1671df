#pragma once
// A metafile kept as its raw records with the size read from its header.

#include <cstdint>
#include <vector>

#include "platform/Graphic.h"

class TMetafile : public TGraphic {
public:
    std::string ClassName() const override { return "TMetafile"; }

    bool Empty() const override { return m_Records.empty(); }
    int Width() const override { return m_Width; }
    int Height() const override { return m_Height; }
    void SetWidth(int width) override { m_Width = width; }
    void SetHeight(int height) override { m_Height = height; }

    const std::vector<uint8_t>& Records() const { return m_Records; }

    void Assign(const TPersistent& source) override;
    // FIXME: the metafile player comes with its own work; until then drawing fails clearly.
    void Draw(TCanvas& canvas, const TRect& rect) override;
    void SaveToStream(TStream& stream) const override;
    // Keeps the rest of the stream as the records.
    void LoadFromStream(TStream& stream) override;

private:
    std::vector<uint8_t> m_Records;
    int m_Width = 0;
    int m_Height = 0;
};
