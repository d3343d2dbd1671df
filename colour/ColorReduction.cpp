/*
 * Drives the reduction. ReduceBitmapColors picks a palette with PaletteFor and a matching lookup
 * with LookupFor. Reduce then builds the chosen ditherer and a TDIBWriter of the source's size,
 * and WalkRows feeds it the 24-bit rows. The writer's Finish loads the indices into the result.
 * The ditherer is a template argument, so Reduce and WalkRows are compiled once per engine class.
 */
#include "colour/ColorReduction.h"

#include <algorithm>

#include "colour/ColorLookup.h"
#include "colour/DIB.h"
#include "colour/Ditherers.h"
#include "colour/Octree.h"
#include "colour/Palettes.h"

namespace {

constexpr int64_t kLargePicturePixels = 500000;
constexpr int kTreeDepth = 8;
constexpr int kMaxReductionDepth = 8;
constexpr int kFramedColors = 256;

TPalette PaletteFor(ReduceMode mode, TBitmap& source, TDIBReader& reader, int reductionDepth,
                    const TPalette& suppliedPalette) {
    switch (mode) {
    case ReduceMode::System20: return StockDefaultPalette();
    case ReduceMode::Halftone256: return MakeHalftonePalette();
    case ReduceMode::Gray4: return MakeGray4Palette();
    case ReduceMode::BlackWhite: return MakeBlackWhitePalette();
    case ReduceMode::Gray256: return MakeGray256Palette();
    case ReduceMode::WebCube216: return MakeCubePalette();
    case ReduceMode::Quantized:
        // A palette holds at most 256 colours, and a wider shift would be undefined.
        return MakeOptimizedPalette(reader, 1 << std::clamp(reductionDepth, 0, kMaxReductionDepth), kTreeDepth, false);
    // This mode reads the source bitmap rather than the reader and always asks for 256 colours.
    case ReduceMode::QuantizedPlusSystem20: return MakeOptimizedPalette(source, kFramedColors, kTreeDepth, true);
    // Palettes are immutable and shared, so a copy of the handle is a copy of the palette.
    case ReduceMode::GivenPalette: return suppliedPalette;
    case ReduceMode::Off: break;
    }
    return {};
}

std::unique_ptr<TColorLookup> LookupFor(ReduceMode mode, const TPalette& palette) {
    switch (mode) {
    case ReduceMode::BlackWhite: return std::make_unique<TMonochromeLookup>(palette);
    case ReduceMode::Gray256: return std::make_unique<TGrayScaleLookup>(palette);
    case ReduceMode::WebCube216: return std::make_unique<TNetscapeColorLookup>(palette);
    // Every other mode, the given palette included, searches its palette through TSlowColorLookup;
    // an absent palette gives ColorCount 0.
    default: return std::make_unique<TSlowColorLookup>(palette);
    }
}

// Maps every source row into the writer's rows, each pixel at the engine's CurrentColumn. The
// engine's own class is named in the calls so that the walk costs no virtual call of its own.
template <typename Engine>
void WalkRows(Engine& engine, TDIBReader& reader, TDIBWriter& writer) {
    const int height = writer.Height();
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    for (int row = 0; row < height; ++row) {
        // Each 24-bit pixel holds blue, green, red in that byte order, hence pixel[2] is passed as
        // red.
        const uint8_t* source = reader.RowStart(row);
        uint8_t* target = writer.RowStart(row);
        // The engine chooses the column order; the loop ends once CurrentColumn leaves
        // 0..RowWidth-1, so the walk never needs to know a row's direction.
        for (int column = engine.CurrentColumn(); column >= 0 && column < engine.RowWidth();
             column = engine.CurrentColumn()) {
            const uint8_t* pixel = source + 3 * static_cast<ptrdiff_t>(column);
            // The colour reported back is discarded; only the index is stored.
            target[column] = engine.Engine::DitherPixel(pixel[2], pixel[1], pixel[0], red, green, blue);
        }
        // Called after every row, before the next row's first CurrentColumn.
        engine.Engine::BeginNextRow();
    }
}

template <typename Engine>
void Reduce(const TColorLookup& lookup, TDIBReader& reader, TBitmap& result, const TPalette& palette) {
    const TBitmap& source = reader.Bitmap();
    Engine engine(source.Width(), lookup);
    TDIBWriter writer(result, TPixelFormat::Bit8, source.Width(), source.Height(), palette);
    WalkRows(engine, reader, writer);
    // Loads the picture into the result; its failures are the caller's to see.
    writer.Finish();
}

}  // namespace

std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap& source, ReduceMode mode, DitherKind dither, int reductionDepth,
                                            const TPalette& suppliedPalette) {
    auto result = std::make_unique<TBitmap>();
    // Handled before the reader exists, so the source is never converted.
    if (mode == ReduceMode::Off) {
        result->Assign(source);
        result->SetPixelFormat(TPixelFormat::Bit24);
        return result;
    }
    // 1000 x 500 is exactly 500000 and is not large; 1001 x 500 sets the still empty result to 1
    // bit per pixel.
    if (int64_t{source.Width()} * source.Height() > kLargePicturePixels)
        result->SetPixelFormat(TPixelFormat::Bit1);

    // Constructed before the mode check, so out-of-range modes still convert the source to 24
    // bits.
    TDIBReader reader(source, TPixelFormat::Bit24);
    // Modes beyond GivenPalette have no palette source and return the unwritten result.
    if (mode > ReduceMode::GivenPalette)
        return result;
    const TPalette palette = PaletteFor(mode, source, reader, reductionDepth, suppliedPalette);
    const std::unique_ptr<TColorLookup> lookup = LookupFor(mode, palette);
    // GivenPalette without a palette ends here and returns the unwritten result.
    if (lookup->ColorCount() == 0)
        return result;

    // A dither outside these seven cases skips the switch and returns the unwritten result.
    switch (dither) {
    case DitherKind::Nearest: Reduce<TDitherEngine>(*lookup, reader, *result, palette); break;
    case DitherKind::FloydSteinberg: Reduce<TFloydSteinbergDitherer>(*lookup, reader, *result, palette); break;
    case DitherKind::Stucki: Reduce<TStuckiDitherer>(*lookup, reader, *result, palette); break;
    case DitherKind::Sierra: Reduce<TSierraDitherer>(*lookup, reader, *result, palette); break;
    case DitherKind::JarvisJudiceNinke: Reduce<TJaJuNiDitherer>(*lookup, reader, *result, palette); break;
    case DitherKind::StevensonArce: Reduce<TSteveArcheDitherer>(*lookup, reader, *result, palette); break;
    case DitherKind::Burkes: Reduce<TBurkesDitherer>(*lookup, reader, *result, palette); break;
    }
    return result;
}
