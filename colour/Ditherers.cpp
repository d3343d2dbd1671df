/*
 * Implements the error-diffusion engines on top of the base walk. Floyd-Steinberg keeps one error
 * row per channel plus three running sums, and overwrites each cell once it has been read. The
 * other engines keep one error row per kernel row in TErrorRows, correct and map each pixel
 * through MapCorrected, add weight times error at each tap through SpreadError, and rotate the
 * rows at each row change. Cells hold undivided sums, which Corrected divides once, when their
 * pixel is mapped.
 */
#include "colour/Ditherers.h"

#include <algorithm>
#include <cstddef>

#include "colour/ColorLookup.h"
#include "colour/DitherKernels.h"

namespace {

// Each rounding is half its divisor, so positive sums round to the nearest step.
constexpr int32_t kFloydSteinbergDivisor = 16;
constexpr int32_t kFloydSteinbergRounding = 8;
constexpr int32_t kStuckiDivisor = 42;
constexpr int32_t kSierraDivisor = 32;
constexpr int32_t kJarvisJudiceNinkeDivisor = 48;
constexpr int32_t kStevensonArceDivisor = 200;
constexpr int32_t kStevensonArceRounding = 100;
constexpr int32_t kBurkesDivisor = 32;
constexpr int32_t kBurkesRounding = 16;

// The divisors equal the weight sums, so each error is passed on whole, neither amplified nor
// lost.
static_assert(WeightSum(kFloydSteinberg) == kFloydSteinbergDivisor);
static_assert(WeightSum(kStucki) == kStuckiDivisor);
static_assert(WeightSum(kSierra) == kSierraDivisor);
static_assert(WeightSum(kJarvisJudiceNinke) == kJarvisJudiceNinkeDivisor);
static_assert(WeightSum(kStevensonArce) == kStevensonArceDivisor);
static_assert(WeightSum(kBurkes) == kBurkesDivisor);

// The running values of Floyd-Steinberg stand for these four weights.
constexpr int32_t kAheadWeight = WeightAt(kFloydSteinberg, 0, 1);
constexpr int32_t kBelowBehindWeight = WeightAt(kFloydSteinberg, 1, -1);
constexpr int32_t kBelowWeight = WeightAt(kFloydSteinberg, 1, 0);
constexpr int32_t kBelowAheadWeight = WeightAt(kFloydSteinberg, 1, 1);
// Spread hard-codes these four positions, so the kernel must have exactly these four taps.
static_assert(kFloydSteinberg.size() == 4 && kAheadWeight && kBelowBehindWeight && kBelowWeight && kBelowAheadWeight);

// A channel corrected by the errors gathered for it. The division truncates toward zero, as C++
// integer division does, so a negative correction rounds toward 0.
constexpr int Corrected(int value, int32_t gathered, int32_t rounding, int32_t divisor) {
    return std::clamp(value + (gathered + rounding) / divisor, 0, 255);
}
// -889 + 8 = -881, which divides by 16 to -55 rather than -56, so 128 becomes 73.
static_assert(Corrected(128, -889, 8, 16) == 73);
static_assert(Corrected(10, -4000, 8, 16) == 0 && Corrected(250, 4000, 8, 16) == 255);

// Corrects a pixel by the current error row's cells at cell, maps it, and hands each channel's
// non-zero error (measured from the clamped value) to spread.
template <typename Rows, typename Spread>
uint8_t MapCorrected(const Rows& rows, int cell, int32_t rounding, int32_t divisor, const TColorLookup& lookup,
                     const uint8_t (&pixel)[3], uint8_t& outRed, uint8_t& outGreen, uint8_t& outBlue,
                     Spread spread) {
    int value[3];
    for (int channel = 0; channel < 3; ++channel)
        value[channel] = Corrected(pixel[channel], rows.Row(channel, 0)[cell], rounding, divisor);
    const uint8_t index = lookup.MapColor(static_cast<uint8_t>(value[0]), static_cast<uint8_t>(value[1]),
                                          static_cast<uint8_t>(value[2]), outRed, outGreen, outBlue);
    const int reported[3] = {outRed, outGreen, outBlue};
    for (int channel = 0; channel < 3; ++channel)
        if (const int32_t error = value[channel] - reported[channel]; error != 0) spread(channel, error);
    return index;
}

// Adds weight x error at every tap of the kernel. rows[k] points at the current pixel's cell in
// error row k; step is ScanStep, which mirrors the offsets on right-to-left rows.
template <const auto& Taps, size_t RowCount>
void SpreadError(const std::array<int32_t*, RowCount>& rows, int step, int32_t error) {
    // Example: Stucki's tap at row 0, offset 2 on a right-to-left row adds 4 x error two cells to
    // the left; Margin keeps such cells inside the buffer.
    for (const TKernelTap& tap : Taps) rows[tap.Row][tap.Offset * step] += tap.Weight * error;
}

// The current pixel's cell in every error row of one channel.
template <typename Rows, int RowCount>
std::array<int32_t*, RowCount> CellsOf(const Rows& rows, int channel, int cell) {
    std::array<int32_t*, RowCount> cells{};
    for (int row = 0; row < RowCount; ++row) cells[row] = rows.Row(channel, row) + cell;
    return cells;
}

}  // namespace

template <int RowCount, int Margin>
TErrorRows<RowCount, Margin>::TErrorRows(int rowWidth)
    : m_Cells(rowWidth + 2 * Margin),
      m_Storage(std::make_unique<int32_t[]>(static_cast<size_t>(kChannels) * RowCount * static_cast<size_t>(m_Cells))) {
    // One zeroed allocation, cut into rows channel by channel. Example: width 10 with RowCount 3
    // and Margin 2 gives 14 cells per row and 126 in all.
    int32_t* next = m_Storage.get();
    for (auto& channel : m_Rows)
        for (int32_t*& row : channel) {
            row = next;
            next += m_Cells;
        }
}

template <int RowCount, int Margin>
void TErrorRows<RowCount, Margin>::Rotate() {
    for (auto& channel : m_Rows) {
        // Only the pointers move, so a row change clears one row per channel instead of copying
        // rows; the finished row 0 comes back cleared as the last row.
        std::fill(channel[0], channel[0] + m_Cells, 0);
        std::rotate(channel.begin(), channel.begin() + 1, channel.end());
    }
}

// The members are defined here, so the row shapes of Floyd-Steinberg, the 5-by-3 kernels,
// Stevenson-Arce and Burkes are instantiated here.
template class TErrorRows<1, 1>;
template class TErrorRows<3, 2>;
template class TErrorRows<4, 3>;
template class TErrorRows<2, 2>;

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int rowWidth, const TColorLookup& lookup)
    : TDitherEngine(rowWidth, lookup), m_Errors(rowWidth) {}

uint8_t TFloydSteinbergDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                             uint8_t& outGreen, uint8_t& outBlue) {
    // The row cell at the current column holds what the row above sent down, and Carry holds what
    // the pixel behind sent ahead; both are undivided, so they are summed before the one division.
    const int step = ScanStep();
    const uint8_t pixel[3] = {red, green, blue};
    int value[3];
    // The cell one step ahead of the cursor belongs to the current column.
    for (int channel = 0; channel < 3; ++channel)
        value[channel] = Corrected(pixel[channel], m_Errors.Row(channel, 0)[m_Cursor + step] + m_Channels[channel].Carry,
                                   kFloydSteinbergRounding, kFloydSteinbergDivisor);
    const uint8_t index = Lookup().MapColor(static_cast<uint8_t>(value[0]), static_cast<uint8_t>(value[1]),
                                            static_cast<uint8_t>(value[2]), outRed, outGreen, outBlue);
    const int reported[3] = {outRed, outGreen, outBlue};
    // The running values move on even for an error of 0: they still hold earlier pixels' errors.
    for (int channel = 0; channel < 3; ++channel) Spread(channel, value[channel] - reported[channel]);
    // The cursor moves with the column and stays one cell behind it in the scan direction.
    m_Cursor += step;
    AdvanceColumn();
    return index;
}

void TFloydSteinbergDitherer::Spread(int channel, int32_t error) {
    Channel& running = m_Channels[channel];
    // This assigns rather than adds: the cell's old value, this row's incoming error for the
    // column behind, was already read when that column was mapped. Its next-row sum is 1, 5 and 3
    // times the errors of the pixel two behind, the pixel one behind and the current pixel.
    m_Errors.Row(channel, 0)[m_Cursor] = running.BelowBehind + kBelowBehindWeight * error;
    running.BelowBehind = running.Below + kBelowWeight * error;
    running.Below = kBelowAheadWeight * error;
    running.Carry = kAheadWeight * error;
}

void TFloydSteinbergDitherer::PixelSkipped() {
    // Spreading zero still shifts the running sums, so earlier pixels' errors land on the right
    // cells below.
    for (int channel = 0; channel < 3; ++channel) Spread(channel, 0);
    m_Cursor += ScanStep();
}

void TFloydSteinbergDitherer::BeginNextRow() {
    for (int channel = 0; channel < 3; ++channel) {
        Channel& running = m_Channels[channel];
        // The last column's cell below has its 1 and 5 weights but no pixel beyond it to add the
        // 3; Carry points past the edge and is dropped.
        m_Errors.Row(channel, 0)[m_Cursor] = running.BelowBehind;
        running = Channel{};
    }
    TDitherEngine::BeginNextRow();
    // The cursor starts at the margin cell behind the first column. Example: width 5 going left
    // starts at cell 6, so the first read is cell 5, which is column 4.
    m_Cursor = ScanStep() > 0 ? 0 : RowWidth() + 1;
}

T5by3Ditherer::T5by3Ditherer(int rowWidth, const TColorLookup& lookup, int kernelDivisor)
    : TDitherEngine(rowWidth, lookup), m_Errors(rowWidth), m_KernelDivisor(kernelDivisor) {}

uint8_t T5by3Ditherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                   uint8_t& outBlue) {
    // The cell follows CurrentColumn, so a skipped pixel keeps these engines aligned without a
    // hook of its own and sends no error.
    const int cell = m_Errors.CellOf(CurrentColumn());
    const uint8_t index = MapCorrected(
        m_Errors, cell, m_KernelDivisor / 2, m_KernelDivisor, Lookup(), {red, green, blue}, outRed, outGreen, outBlue,
        [&](int channel, int32_t error) {
            // Margin 2 covers these kernels' offsets of up to two columns on either side.
            DistributeError(m_Errors.Row(channel, 0) + cell, m_Errors.Row(channel, 1) + cell,
                            m_Errors.Row(channel, 2) + cell, error);
        });
    AdvanceColumn();
    return index;
}

void T5by3Ditherer::BeginNextRow() {
    // After Rotate, row 0 holds the errors gathered for the new picture row.
    m_Errors.Rotate();
    TDitherEngine::BeginNextRow();
}

TStuckiDitherer::TStuckiDitherer(int rowWidth, const TColorLookup& lookup)
    : T5by3Ditherer(rowWidth, lookup, kStuckiDivisor) {}

void TStuckiDitherer::DistributeError(int32_t* thisRow, int32_t* nextRow, int32_t* afterNextRow, int32_t error) {
    SpreadError<kStucki, 3>({thisRow, nextRow, afterNextRow}, ScanStep(), error);
}

TSierraDitherer::TSierraDitherer(int rowWidth, const TColorLookup& lookup)
    : T5by3Ditherer(rowWidth, lookup, kSierraDivisor) {}

void TSierraDitherer::DistributeError(int32_t* thisRow, int32_t* nextRow, int32_t* afterNextRow, int32_t error) {
    SpreadError<kSierra, 3>({thisRow, nextRow, afterNextRow}, ScanStep(), error);
}

TJaJuNiDitherer::TJaJuNiDitherer(int rowWidth, const TColorLookup& lookup)
    : T5by3Ditherer(rowWidth, lookup, kJarvisJudiceNinkeDivisor) {}

void TJaJuNiDitherer::DistributeError(int32_t* thisRow, int32_t* nextRow, int32_t* afterNextRow, int32_t error) {
    SpreadError<kJarvisJudiceNinke, 3>({thisRow, nextRow, afterNextRow}, ScanStep(), error);
}

TSteveArcheDitherer::TSteveArcheDitherer(int rowWidth, const TColorLookup& lookup)
    : TDitherEngine(rowWidth, lookup), m_Errors(rowWidth) {}

uint8_t TSteveArcheDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                         uint8_t& outGreen, uint8_t& outBlue) {
    const int cell = m_Errors.CellOf(CurrentColumn());
    const uint8_t index = MapCorrected(
        m_Errors, cell, kStevensonArceRounding, kStevensonArceDivisor, Lookup(), {red, green, blue}, outRed, outGreen,
        outBlue, [&](int channel, int32_t error) {
            // Margin 3 covers offsets of three columns: column 0 on a left-to-right row sends 12 x
            // error to cell 0 of row 1, which is the margin cell.
            SpreadError<kStevensonArce>(CellsOf<decltype(m_Errors), 4>(m_Errors, channel, cell), ScanStep(), error);
        });
    AdvanceColumn();
    return index;
}

void TSteveArcheDitherer::BeginNextRow() {
    m_Errors.Rotate();
    TDitherEngine::BeginNextRow();
}

TBurkesDitherer::TBurkesDitherer(int rowWidth, const TColorLookup& lookup)
    : TDitherEngine(rowWidth, lookup), m_Errors(rowWidth) {}

uint8_t TBurkesDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                                     uint8_t& outBlue) {
    const int cell = m_Errors.CellOf(CurrentColumn());
    const uint8_t index = MapCorrected(
        m_Errors, cell, kBurkesRounding, kBurkesDivisor, Lookup(), {red, green, blue}, outRed, outGreen, outBlue,
        [&](int channel, int32_t error) {
            // The kernel reaches only one row below, so CellsOf builds two pointers, matching
            // TErrorRows<2, 2>.
            SpreadError<kBurkes>(CellsOf<decltype(m_Errors), 2>(m_Errors, channel, cell), ScanStep(), error);
        });
    AdvanceColumn();
    return index;
}

void TBurkesDitherer::BeginNextRow() {
    m_Errors.Rotate();
    TDitherEngine::BeginNextRow();
}
