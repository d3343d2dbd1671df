#pragma once
// The base pixel-mapping engine: maps each pixel to its nearest palette colour through a lookup,
// walking the rows serpentine (left to right, then right to left, and so on). The error-diffusion
// engines derive from it and keep its walk.
//
// Calling order: for each row, DitherPixel or SkipPixel once per pixel while CurrentColumn lies in
// 0..RowWidth - 1, then BeginNextRow. The caller positions its own source and target by
// CurrentColumn and ScanStep. An engine is used by one thread at a time.

#include <cstdint>

class TColorLookup;

class TDitherEngine {
public:
    // The lookup is not owned and must outlive the engine.
    TDitherEngine(int rowWidth, const TColorLookup& lookup);
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    // +1 while the current row runs left to right, -1 while it runs right to left.
    int ScanStep() const { return m_ScanStep; }
    // The column of the next pixel.
    int CurrentColumn() const { return m_CurrentColumn; }
    int RowWidth() const { return m_RowWidth; }
    const TColorLookup& Lookup() const { return m_Lookup; }

    // Maps the pixel at CurrentColumn, returns its palette index, reports the chosen colour and
    // moves on by one column.
    virtual uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                uint8_t& outBlue);
    // Passes over the pixel at CurrentColumn without mapping it.
    void SkipPixel();
    // Reverses the direction and puts CurrentColumn at the first column of the new row.
    virtual void BeginNextRow();

protected:
    // Moves CurrentColumn by one column in the scan direction.
    void AdvanceColumn() { m_CurrentColumn += m_ScanStep; }
    // Called by SkipPixel after CurrentColumn has moved, so that engines with error state can move
    // their cursors past the skipped pixel.
    virtual void PixelSkipped() {}

private:
    int m_ScanStep = 1;
    int m_CurrentColumn = 0;
    const TColorLookup& m_Lookup;
    int m_RowWidth;
};
