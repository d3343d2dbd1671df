/*
 * Implements the base engine's serpentine walk: mapping or skipping a pixel moves the column one
 * step, and each row change reverses the direction.
 */
#include "colour/DitherEngine.h"

#include <cassert>

#include "colour/ColorLookup.h"

TDitherEngine::TDitherEngine(int rowWidth, const TColorLookup& lookup) : m_Lookup(lookup), m_RowWidth(rowWidth) {
    assert(rowWidth >= 0);
}

uint8_t TDitherEngine::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                   uint8_t& outBlue) {
    const uint8_t index = m_Lookup.MapColor(red, green, blue, outRed, outGreen, outBlue);
    AdvanceColumn();
    return index;
}

void TDitherEngine::SkipPixel() {
    AdvanceColumn();
    PixelSkipped();
}

void TDitherEngine::BeginNextRow() {
    m_ScanStep = -m_ScanStep;
    // Example: width 5 starts the second row at column 4, then steps by -1 down to 0.
    m_CurrentColumn = m_ScanStep > 0 ? 0 : m_RowWidth - 1;
}
