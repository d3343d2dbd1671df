/*
 * Writes runs of equal pixels as codes that an LZW decoder accepts, without keeping a table: each
 * code means whatever the decoder's own table growth has made it since the last clear. Run groups
 * equal pixels from the spans and passes each run to FlushRun, which chooses single pixels, fresh
 * growing codes, repeated plain pixels or repeats of the longest code already known. Emitted,
 * BumpAt and ClearAt track the decoder's table size, so width increases and clears fall where the
 * decoder expects them. TablePixel and LongestRun record what the current table entries repeat.
 */
#include "gif/RleEncoder.h"

int64_t TRLEEncoder::IntSqrt(int64_t n) {
    if (n < 2) return n;
    int64_t r = 1;
    // r starts at a power of two above the root: for n = 10, t takes 10 and then 2, so r = 4;
    // Newton gives q = 3, then q = 3 again, and 3 is returned.
    for (int64_t t = n; t > 0; t /= 4) r *= 2;
    // Newton's step from above; it settles on the root or swings between it and the next integer.
    for (;;) {
        const int64_t q = (n / r + r) / 2;
        if (q == r || q == r + 1) return r;
        r = q;
    }
}

int64_t TRLEEncoder::TriangleCount(int64_t count, int64_t runs) {
    // One round of codes 1..runs covers this many pixels. For count = 10 and runs = 3 that is 6
    // pixels in 3 codes, and the remaining 4 need 3 more (1 + 2 + 1), so the result is 6. With
    // runs = 0 the round is skipped.
    const int64_t perRound = runs * (runs + 1) / 2;
    int64_t total = 0;
    if (perRound > 0) {
        total = count / perRound * runs;
        count %= perRound;
    }
    if (count > 0) {
        // The smallest n with 1 + 2 + ... + n >= count.
        int64_t n = IntSqrt(count);
        while (n * (n + 1) >= 2 * count) --n;
        while (n * (n + 1) < 2 * count) ++n;
        total += n;
    }
    return total;
}

void TRLEEncoder::Restart() {
    BumpAt = BumpStart;
    ClearAt = ClearStart;
    Emitted = 0;
    LongestRun = 0;
    ClearPending = true;
    // The clear goes out at the current width; only then does the width fall back to StartWidth.
    Emit(CodeClear);
    CodeWidth = StartWidth;
}

void TRLEEncoder::EmitPlain(int code) {
    ClearPending = false;
    Emit(code);
    ++Emitted;
    // The decoder widens its codes when its table reaches the next power of two.
    if (Emitted >= BumpAt) {
        ++CodeWidth;
        BumpAt += 1 << (CodeWidth - 1);
    }
    // Outside a run's budget ClearAt is ClearStart; OpenBudget lets a run's codes go on up to
    // CodeBudget.
    if (Emitted >= ClearAt) Restart();
}

void TRLEEncoder::OpenBudget() { ClearAt = CodeBudget; }

void TRLEEncoder::CloseBudget() {
    ClearAt = ClearStart;
    // A run that went past the normal limit is followed by a clear, so the next run starts from a
    // known table.
    if (Emitted >= ClearStart) Restart();
}

void TRLEEncoder::FlushFresh(int64_t count) {
    // Right after a clear, code CodeFirstFree + n - 2 names the entry the decoder is about to
    // add: the run before, one pixel longer. So the codes stand for runs of 1, 2, 3, ... pixels.
    OpenBudget();
    TablePixel = RunPixel;
    int n = 1;
    while (count > 0) {
        if (n == 1) {
            LongestRun = 1;
            EmitPlain(RunPixel);
            count -= 1;
        } else if (n <= count) {
            LongestRun = n;
            EmitPlain(CodeFirstFree + n - 2);
            count -= n;
        } else if (count == 1) {
            ++LongestRun;
            EmitPlain(RunPixel);
            break;
        } else {
            ++LongestRun;
            EmitPlain(CodeFirstFree + static_cast<int>(count) - 2);
            break;
        }
        // A clear inside EmitPlain resets Emitted to 0, and the sequence then starts again at one
        // pixel.
        n = Emitted == 0 ? 1 : n + 1;
    }
    CloseBudget();
}

void TRLEEncoder::FlushRepeat(int64_t count) {
    // Fresh coding costs its codes plus one clear. It is chosen only when that is fewer than count
    // single pixels.
    if (TriangleCount(count, CodeBudget) + 1 < count) {
        Restart();
        FlushFresh(count);
        return;
    }
    for (int64_t i = 0; i < count; ++i) EmitPlain(RunPixel);
}

void TRLEEncoder::FlushTable(int64_t count) {
    int64_t repeats = count / LongestRun;
    int64_t rest = count % LongestRun;
    int64_t extra = rest > 0 ? 1 : 0;
    // When the repeats would run past the budget, the capped repeats are followed by a clear and
    // fresh codes for the rest, and extra counts those.
    if (Emitted + repeats + extra > CodeBudget) {
        repeats = CodeBudget - Emitted;
        rest = count - repeats * LongestRun;
        extra = TriangleCount(rest, CodeBudget) + 1;
    }
    if (TriangleCount(count, CodeBudget) + 1 < repeats + extra) {
        Restart();
        FlushFresh(count);
        return;
    }
    OpenBudget();
    const int longest = CodeFirstFree + LongestRun - 2;
    for (int64_t i = 0; i < repeats; ++i) EmitPlain(longest);
    if (rest > 0) {
        if (ClearPending) {
            // The budget ran out on the last repeat.
            FlushFresh(rest);
        } else if (rest == 1) {
            EmitPlain(RunPixel);
        } else {
            EmitPlain(CodeFirstFree + static_cast<int>(rest) - 2);
        }
    }
    CloseBudget();
}

void TRLEEncoder::FlushRun(int64_t count) {
    if (count == 1) {
        EmitPlain(RunPixel);
    } else if (ClearPending) {
        FlushFresh(count);
    } else if (LongestRun < 2 || TablePixel != RunPixel) {
        FlushRepeat(count);
    } else {
        FlushTable(count);
    }
}

void TRLEEncoder::Run() {
    BumpStart = CodeClear - 1;
    ClearStart = MinCodeSize > 3 ? CodeClear - 2 : 9;
    CodeBudget = kTableFull - CodeFirstFree;

    Restart();
    RunPixel = -1;
    int64_t count = 0;
    const uint8_t* at = nullptr;
    const uint8_t* end = nullptr;
    while (NextSpan(at, end)) {
        for (; at != end; ++at) {
            const int pixel = *at;
            if (pixel >= PixelLimit) ColorNotInTable();
            if (pixel == RunPixel) {
                ++count;
                continue;
            }
            if (count > 0) FlushRun(count);
            RunPixel = pixel;
            count = 1;
        }
    }
    // The last run is flushed after the spans end. With no pixels count is 0, and nothing follows
    // the first clear.
    FlushRun(count);
}
