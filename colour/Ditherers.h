#pragma once
// The error-diffusion engines. Each corrects a pixel by the error its neighbours passed on, maps
// it through the lookup and passes its own quantization error on to pixels not yet mapped, with
// the weights of its kernel, mirrored on right-to-left rows. The calling order is the base
// engine's; SkipPixel acts as a pixel whose error is 0.
//
// Every buffer is allocated at construction; no engine allocates while it runs. The buffered
// engines read their cells at the cell of CurrentColumn, so their cursors move with it whether a
// pixel is mapped or skipped.

#include <array>
#include <cstdint>
#include <memory>

#include "colour/DitherEngine.h"

// Per colour channel, one error row for the current picture row and one for each following row
// the kernel reaches, with Margin cells beyond both edges so that kernel offsets stay inside.
// A cell holds the weighted sum of the errors sent to its pixel, not yet divided.
template <int RowCount, int Margin>
class TErrorRows {
public:
    static constexpr int kChannels = 3;

    explicit TErrorRows(int rowWidth);

    // Row 0 is the current picture row, row 1 the next one, and so on.
    int32_t* Row(int channel, int row) const { return m_Rows[channel][row]; }
    // The cell of a picture column.
    static constexpr int CellOf(int column) { return column + Margin; }
    // Clears the current rows and moves every row up by one; the cleared rows become the last.
    void Rotate();

private:
    int m_Cells;
    std::unique_ptr<int32_t[]> m_Storage;
    std::array<std::array<int32_t*, RowCount>, kChannels> m_Rows;
};

// Floyd-Steinberg: one error row per channel; running values carry the rest of the kernel.
class TFloydSteinbergDitherer : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int rowWidth, const TColorLookup& lookup);

    uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                        uint8_t& outBlue) override;
    void BeginNextRow() override;

protected:
    void PixelSkipped() override;

private:
    // Per channel, the errors still being gathered for the pixel ahead (carry), for the cell below
    // the current pixel and for the cell below the one behind it. The error row holds the current
    // row's errors ahead of the cursor and the next row's behind it.
    struct Channel {
        int32_t Carry = 0;
        int32_t Below = 0;
        int32_t BelowBehind = 0;
    };
    // Finishes the cell behind the current pixel and moves the running values on by one column.
    void Spread(int channel, int32_t error);

    TErrorRows<1, 1> m_Errors;
    // The cell of the column behind the current pixel.
    int m_Cursor = 0;
    std::array<Channel, 3> m_Channels;
};

// The kernels of five columns and three rows; subclasses give the weights.
class T5by3Ditherer : public TDitherEngine {
public:
    uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                        uint8_t& outBlue) override;
    void BeginNextRow() override;

    int KernelDivisor() const { return m_KernelDivisor; }

protected:
    T5by3Ditherer(int rowWidth, const TColorLookup& lookup, int kernelDivisor);
    // Adds the kernel's weights times error around the cursors of the current row and the two
    // below it, mirrored by ScanStep.
    virtual void DistributeError(int32_t* thisRow, int32_t* nextRow, int32_t* afterNextRow, int32_t error) = 0;

private:
    TErrorRows<3, 2> m_Errors;
    int m_KernelDivisor;
};

class TStuckiDitherer : public T5by3Ditherer {
public:
    TStuckiDitherer(int rowWidth, const TColorLookup& lookup);

protected:
    void DistributeError(int32_t* thisRow, int32_t* nextRow, int32_t* afterNextRow, int32_t error) override;
};

class TSierraDitherer : public T5by3Ditherer {
public:
    TSierraDitherer(int rowWidth, const TColorLookup& lookup);

protected:
    void DistributeError(int32_t* thisRow, int32_t* nextRow, int32_t* afterNextRow, int32_t error) override;
};

// Jarvis, Judice and Ninke.
class TJaJuNiDitherer : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int rowWidth, const TColorLookup& lookup);

protected:
    void DistributeError(int32_t* thisRow, int32_t* nextRow, int32_t* afterNextRow, int32_t error) override;
};

// Stevenson-Arce: seven columns, four rows.
class TSteveArcheDitherer : public TDitherEngine {
public:
    TSteveArcheDitherer(int rowWidth, const TColorLookup& lookup);

    uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                        uint8_t& outBlue) override;
    void BeginNextRow() override;

private:
    TErrorRows<4, 3> m_Errors;
};

// Burkes: five columns, two rows.
class TBurkesDitherer : public TDitherEngine {
public:
    TBurkesDitherer(int rowWidth, const TColorLookup& lookup);

    uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                        uint8_t& outBlue) override;
    void BeginNextRow() override;

private:
    TErrorRows<2, 2> m_Errors;
};
