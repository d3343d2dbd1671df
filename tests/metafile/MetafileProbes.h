#pragma once
// Test-only: metafiles from the builder drawn into pictures, and pixels of them checked.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MetafileBuilder.h"
#include "platform/Bitmap.h"
#include "platform/MetafileRecords.h"
#include "toolkit/MetafilePlayer.h"

namespace test_files {

// The file drawn onto a white picture of its header's size.
inline std::unique_ptr<TBitmap> Drawn(const std::vector<uint8_t>& bytes) {
    const auto header = ReadMetafileHeader(bytes);
    EXPECT_TRUE(header.has_value());
    auto picture = std::make_unique<TBitmap>(header ? header->Width : 1, header ? header->Height : 1,
                                             TPixelFormat::Bit24);
    PlayMetafile(bytes, *picture, {0, 0, picture->Width(), picture->Height()});
    return picture;
}

struct Probe {
    int X;
    int Y;
    TColor Colour;
};

inline void ExpectPixels(const std::unique_ptr<TBitmap>& picture, const std::vector<Probe>& probes) {
    for (const Probe& p : probes) EXPECT_EQ(picture->PixelColor(p.X, p.Y), p.Colour) << "at " << p.X << "," << p.Y;
}

// 100 x 100 pixels, one logical unit (WMF) or device pixel (EMF) a pixel.
inline std::vector<uint8_t> Wmf(const WmfBuilder& wmf) { return wmf.Build(0, 0, 100, 100, 96); }
inline std::vector<uint8_t> Emf(const EmfBuilder& emf) { return emf.Build(Hundredths(100), Hundredths(100)); }

}  // namespace test_files
