#pragma once
// The run-length encoder: runs of one value written as codes that any LZW decoder's own table
// growth makes valid, keeping no table at all.

#include <cstdint>
#include <string>

#include "gif/Encoder.h"

class TRLEEncoder : public TGIFEncoder {
public:
    using TGIFEncoder::TGIFEncoder;
    std::string ClassName() const override { return "TRLEEncoder"; }

    // Codes needed for count pixels of one value from a fresh table, each code one pixel longer
    // than the one before, starting over after runs codes.
    static int64_t TriangleCount(int64_t count, int64_t runs);
    // Integer square root, rounded down.
    static int64_t IntSqrt(int64_t n);

protected:
    // Clear code; the decoder's table and code width start over.
    void Restart() override;
    void Run() override;

private:
    void EmitPlain(int code);
    void OpenBudget();
    void CloseBudget();
    void FlushFresh(int64_t count);
    void FlushRepeat(int64_t count);
    void FlushTable(int64_t count);
    void FlushRun(int64_t count);

    int RunPixel = -1;
    int BumpStart = 0;
    int BumpAt = 0;
    int ClearStart = 0;
    int ClearAt = 0;
    int Emitted = 0;
    int LongestRun = 0;
    int TablePixel = 0;
    int CodeBudget = 0;
};
