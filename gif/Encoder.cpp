#include "gif/Encoder.h"

#include <algorithm>
#include <cassert>

#include "colour/GIFException.h"

namespace {

// Interlace passes: the rows of pass i are kPassStart[i], + kPassStep[i], ...
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

}  // namespace

TGIFEncoder::TGIFEncoder(TGIFWarningHandler warningHandler) : WarningHandler(std::move(warningHandler)) {}

TGIFEncoder::~TGIFEncoder() = default;

void TGIFEncoder::Encode(TStream& target, int bitDepth, int colorLimit, const uint8_t* pixels, bool interlaced,
                         int height, int width) {
    assert(bitDepth <= 8);
    Target = &target;
    PixelLimit = colorLimit;
    Source = pixels;
    InterlaceOn = interlaced;
    AreaHeight = std::max(height, 0);
    AreaWidth = std::max(width, 0);
    MinCodeSize = std::max(bitDepth, 2);
    StartWidth = MinCodeSize + 1;

    const uint8_t codeSize = static_cast<uint8_t>(MinCodeSize);
    target.WriteBuffer(&codeSize, 1);

    CodeWidth = StartWidth;
    TopCode = (1 << CodeWidth) - 1;
    CodeClear = 1 << MinCodeSize;
    CodeEnd = CodeClear + 1;
    CodeFirstFree = CodeClear + 2;
    BitBucket = 0;
    BitsHeld = 0;
    ClearPending = false;

    Cursor = Source;
    LeftInRow = interlaced ? AreaWidth : static_cast<int64_t>(AreaWidth) * AreaHeight;
    Row = 0;
    PassIndex = 0;

    {
        TGIFWriter packer(target);
        packer.OnWarning = WarningHandler;
        // The packer is this scope's; the field only lends it to Emit.
        struct Lend {
            TGIFWriter*& field;
            ~Lend() { field = nullptr; }
        } lend{Packer};
        Packer = &packer;

        if (Source != nullptr && AreaWidth > 0 && AreaHeight > 0) Run();
        Emit(CodeEnd);
        packer.Finish();
    }
    const uint8_t terminator = 0;
    target.WriteBuffer(&terminator, 1);
}

void TGIFEncoder::Emit(int code) {
    PackCode(code);
    if (code == CodeEnd && BitsHeld > 0) {
        // The unused high bits of the last byte stay 0.
        Packer->PutByte(static_cast<uint8_t>(BitBucket));
        BitBucket = 0;
        BitsHeld = 0;
    }
}

void TGIFEncoder::Restart() {
    ClearPending = true;
    Emit(CodeClear);
}

bool TGIFEncoder::NextSpan(const uint8_t*& begin, const uint8_t*& end) {
    if (LeftInRow <= 0) return false;
    begin = Cursor;
    end = Cursor + LeftInRow;
    if (!InterlaceOn) {
        LeftInRow = 0;
        return true;
    }
    Row += kPassStep[PassIndex];
    // A pass whose rows are used up, or that has none in so short a frame, hands over to the next.
    while (Row >= AreaHeight) {
        if (++PassIndex == 4) {
            LeftInRow = 0;
            return true;
        }
        Row = kPassStart[PassIndex];
    }
    Cursor = Source + static_cast<int64_t>(Row) * AreaWidth;
    return true;
}

void TGIFEncoder::ColorNotInTable() { throw GIFException("Color not in color table"); }
