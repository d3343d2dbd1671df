// Bitmaps from records sent to the device in bands, and of palette indices into the selected logical
// palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "MetafileBuilder.h"
#include "MetafileProbes.h"
#include "platform/Bitmap.h"

using namespace test_files;

namespace {

const TColor W = kWhite;

// A 2 x 4 bitmap of rows red, green, blue, yellow from the top; its bits run bottom up.
const TColor kRowColours[] = {MakeColor(255, 0, 0), MakeColor(0, 255, 0), MakeColor(0, 0, 255), MakeColor(255, 255, 0)};
const Dib kRows = MakeDib({{0xFF0000, 0xFF0000}, {0x00FF00, 0x00FF00}, {0x0000FF, 0x0000FF}, {0xFFFF00, 0xFFFF00}});
const Dib kBlackRows = MakeDib({{0, 0}, {0, 0}, {0, 0}, {0, 0}});
constexpr size_t kRowStride = 8;

// The same bitmap stored top down.
Dib TopDown(const Dib& dib) {
    Dib flipped = dib;
    flipped.Info[8] = 0xFC;  // height -4
    flipped.Info[9] = flipped.Info[10] = flipped.Info[11] = 0xFF;
    for (size_t row = 0; row < 4; ++row)
        std::copy_n(dib.Bits.begin() + static_cast<ptrdiff_t>((3 - row) * kRowStride), kRowStride,
                    flipped.Bits.begin() + static_cast<ptrdiff_t>(row * kRowStride));
    return flipped;
}

struct Band {
    const Dib* Bitmap;
    int FirstScan;
    int Scans;
    int BitRows;  // rows of bits the record holds, from the first scan's
    int SourceY = 0;
    int SourceHeight = 4;
};

// Each band sent to the device at (30, 40), from the source rectangle (0, SourceY, 2, SourceHeight).
std::vector<uint8_t> BandsEmf(const std::vector<Band>& bands) {
    EmfBuilder emf;
    for (const Band& band : bands) {
        // Bounds, dest x, y, source x, y, width, height, bitmap offsets and sizes, colour use, first
        // scan, scans; the header and bits follow.
        const auto bits = std::vector<uint8_t>(
            band.Bitmap->Bits.begin() + static_cast<ptrdiff_t>(std::min<size_t>(band.FirstScan, 4) * kRowStride),
            band.Bitmap->Bits.begin() +
                static_cast<ptrdiff_t>(std::min<size_t>(band.FirstScan + band.BitRows, 4) * kRowStride));
        std::vector<uint8_t> params;
        for (int64_t v : {0, 0, 0, 0, 30, 40, 0, band.SourceY, 2, band.SourceHeight}) Put32(params, v);
        const int64_t infoAt = 8 + 68;
        const int64_t infoSize = int64_t(band.Bitmap->Info.size());
        for (int64_t v : {infoAt, infoSize, infoAt + infoSize, int64_t(bits.size()), int64_t{0},
                          int64_t{band.FirstScan}, int64_t{band.Scans}})
            Put32(params, v);
        params.insert(params.end(), band.Bitmap->Info.begin(), band.Bitmap->Info.end());
        params.insert(params.end(), bits.begin(), bits.end());
        emf.Raw(80, params);
    }
    return Emf(emf);
}

// The rows of column 30 from y = 39 to 44: white, then four rows given as indices into the row
// colours (-1 white, -2 black), then white.
std::vector<Probe> Column(std::initializer_list<int> rows) {
    std::vector<Probe> probes = {{30, 39, W}, {31, 44, W}, {32, 41, W}};
    int y = 40;
    for (int row : rows) probes.push_back({31, y++, row == -1 ? W : row == -2 ? kBlack : kRowColours[row]});
    return probes;
}

TEST(MetafileBitmaps, BitmapsSentInBandsArePlacedWhereTheirRowsBelong) {
    const Dib topDown = TopDown(kRows);
    const struct {
        const char* Name;
        std::vector<Band> Bands;
        std::vector<Probe> Probes;
    } cases[] = {
        {"whole", {{&kRows, 0, 4, 4}}, Column({0, 1, 2, 3})},
        {"in two bands", {{&kRows, 0, 2, 2}, {&kRows, 2, 2, 2}}, Column({0, 1, 2, 3})},
        {"only the lower band", {{&kRows, 0, 2, 2}}, Column({-1, -1, 2, 3})},
        {"a band running past the bitmap's top", {{&kRows, 3, 5, 1}}, Column({0, -1, -1, -1})},
        {"a band starting past the bitmap", {{&kRows, 7, 2, 0}}, Column({-1, -1, -1, -1})},
        {"no scans", {{&kRows, 0, 0, 0}}, Column({-1, -1, -1, -1})},
        {"overlapping bands: the later one wins", {{&kRows, 0, 4, 4}, {&kBlackRows, 1, 2, 2}}, Column({0, -2, -2, 3})},
        {"part of the bitmap from a band", {{&kRows, 2, 2, 2, 1, 2}}, Column({1, -1, -1, -1})},
        {"top down, rows counted from the top", {{&topDown, 1, 2, 2}}, Column({-1, 1, 2, -1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectPixels(Drawn(BandsEmf(c.Bands)), c.Probes);
    }

    // WMF: colour use, scans, first scan, source y, x, height, width, dest y, x, packed bitmap.
    WmfBuilder wmf;
    for (int first : {2, 0}) {
        std::vector<uint8_t> words;
        for (int v : {0, 2, first, 0, 0, 4, 2, 40, 30}) Put16(words, v);
        words.insert(words.end(), kRows.Info.begin(), kRows.Info.end());
        words.insert(words.end(), kRows.Bits.begin() + static_cast<ptrdiff_t>(first * kRowStride),
                     kRows.Bits.begin() + static_cast<ptrdiff_t>((first + 2) * kRowStride));
        wmf.Raw(0x0D33, words);
    }
    ExpectPixels(Drawn(Wmf(wmf)), Column({0, 1, 2, 3}));
}

// A 3 x 1 bitmap of 8 bits whose table holds three palette indices, and its bits 0, 1, 2.
std::vector<uint8_t> PaletteIndexDib(std::initializer_list<int> indices) {
    std::vector<uint8_t> dib;
    for (int64_t v : {40, 3, 1}) Put32(dib, v);
    Put16(dib, 1);
    Put16(dib, 8);
    for (int64_t v : {0, 0, 0, 0, 3, 0}) Put32(dib, v);
    for (int index : indices) Put16(dib, index);
    for (int v : {0, 1, 2, 0}) dib.push_back(static_cast<uint8_t>(v));
    return dib;
}

// A palette record's entries: red, green, blue, flags.
int64_t Entry(int red, int green, int blue) { return red | (green << 8) | (blue << 16); }

// The bitmap stretched over x 10..70, y 10..30 by StretchDIBits with palette indices.
EmfBuilder& StretchIndexed(EmfBuilder& emf, std::initializer_list<int> indices) {
    const auto dib = PaletteIndexDib(indices);
    const int64_t infoSize = 40 + 6;
    std::vector<uint8_t> params;
    for (int64_t v : {0, 0, 0, 0, 10, 10, 0, 0, 3, 1}) Put32(params, v);
    for (int64_t v : {int64_t{80}, infoSize, 80 + infoSize, int64_t(dib.size()) - infoSize, int64_t{1},
                      int64_t{0x00CC0020}, int64_t{60}, int64_t{20}})
        Put32(params, v);
    params.insert(params.end(), dib.begin(), dib.end());
    return emf.Raw(81, params);
}

TEST(MetafileBitmaps, PaletteIndicesNameColoursOfTheSelectedPalette) {
    const TColor red = MakeColor(255, 0, 0), green = MakeColor(0, 255, 0), blue = MakeColor(0, 0, 255);
    const TColor yellow = MakeColor(255, 255, 0);
    const auto row = [](TColor a, TColor b, TColor c) {
        return std::vector<Probe>{{15, 20, a}, {35, 20, b}, {55, 20, c}, {75, 20, W}};
    };
    // Palette 3 of red, green, blue: indices 2 and 1, and 7 past its end (black).
    EmfBuilder selected;
    selected.Record(49, {3, 0x300 | (3 << 16), Entry(255, 0, 0), Entry(0, 255, 0), Entry(0, 0, 255)}).Record(48, {3});
    ExpectPixels(Drawn(Emf(StretchIndexed(selected, {2, 1, 7}))), row(blue, green, kBlack));
    // None selected: the 20 system colours (13 red, 16 blue), 40 past them.
    EmfBuilder none;
    ExpectPixels(Drawn(Emf(StretchIndexed(none, {13, 16, 40}))), row(red, blue, kBlack));
    // Entries changed after the palette was made, and the default palette selected again.
    EmfBuilder changed;
    changed.Record(49, {3, 0x300 | (3 << 16), Entry(255, 0, 0), Entry(0, 255, 0), Entry(0, 0, 255)}).Record(48, {3});
    changed.Record(50, {3, 1, 1, Entry(255, 255, 0)});
    StretchIndexed(changed, {0, 1, 2}).Record(48, {0x8000000F});
    StretchIndexed(changed, {0, 0, 0});
    ExpectPixels(Drawn(Emf(changed)), row(kBlack, kBlack, kBlack));
    EmfBuilder changedOnly;
    changedOnly.Record(49, {3, 0x300 | (3 << 16), Entry(255, 0, 0), Entry(0, 255, 0), Entry(0, 0, 255)})
        .Record(48, {3});
    changedOnly.Record(50, {3, 1, 1, Entry(255, 255, 0)});
    ExpectPixels(Drawn(Emf(StretchIndexed(changedOnly, {0, 1, 2}))), row(red, yellow, blue));
    // Resized to two entries: the third is past its end.
    changedOnly.Record(51, {3, 2});
    ExpectPixels(Drawn(Emf(StretchIndexed(changedOnly, {0, 1, 2}))), row(red, yellow, kBlack));

    // WMF: a palette in slot 0 selected, entry 1 changed; StretchDIB with palette indices, whose
    // packed table has 16-bit entries.
    WmfBuilder wmf;
    wmf.Record(0x00F7, {0x300, 3, 0x00FF, 0, 0xFF00, 0, 0, 0x00FF}).Record(0x0234, {0});
    wmf.Record(0x0037, {1, 1, 0xFFFF, 0});
    std::vector<uint8_t> words;
    for (int v : {0x0020, 0x00CC, 1, 1, 3, 0, 0, 20, 60, 10, 10}) Put16(words, v);
    const auto dib = PaletteIndexDib({0, 1, 2});
    words.insert(words.end(), dib.begin(), dib.end());
    wmf.Raw(0x0F43, words);
    ExpectPixels(Drawn(Wmf(wmf)), row(red, yellow, blue));
}

}  // namespace
