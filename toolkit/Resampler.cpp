// The filtered two-pass rescale with the triangle filter (general filtered image rescaling):
// rows are resampled to the new width, then columns to the new height.
//
// Arithmetic, fixed here once:
// - Per direction (source length m, target length n) the scale is (n - 1) / (m - 1) when both
//   exceed 1, else n / m; target sample i is centred on source position c = i / scale.
// - Enlarging (scale >= 1) takes the samples floor(c - 1) .. ceil(c + 1) with weight f(c - j);
//   shrinking widens the window to 1 / scale on each side with weight f((c - j) x scale) x scale,
//   where f(x) = 1 - |x| inside (-1, 1) and 0 outside.
// - Weights are integers in 1/256, rounded half up; zero weights are dropped. When a strong shrink
//   rounds every weight of a sample to 0, the samples weighing at least half the largest one get
//   weight 1 each, so the sample is still an average of its window rather than black.
// - A position outside the source is mirrored (-j below 0, 2m - j - 1 from m on) and then clamped,
//   which only matters for sources of one or two samples.
// - Each weighted sum is normalised by its own weight total S: value = (sum x R + 2^22) >> 23 with
//   R = round(2^23 / S), at most 255. A uniform area keeps its exact value. The rows pass rounds
//   to 8 bits this way before the columns pass reads it.
//
// Speed: the weights are tables built once per direction. The columns pass pulls rows of the
// rows pass through a small ring as it needs them, so the intermediate picture never exists whole.
// Large pictures are made by two threads, one working down from the top, one up from the bottom;
// the second is borrowed from Qt's shared pool, and when none is free the first does it all.

#include "toolkit/Resampler.h"

#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PICTAMBER_X86 1
#endif

namespace resampler {

namespace {

constexpr int kFixedShift = 23;
constexpr uint32_t kFixedHalf = uint32_t{1} << (kFixedShift - 1);
// Below this many target pixels a second thread costs more than it saves.
constexpr int64_t kThreadedPixels = int64_t{1} << 17;

// The contributions of every target sample of one direction: Count weights for the source
// positions First, First + 1, ... (before mirroring), stored Stride apart and padded with zeros.
struct Taps {
    int Stride = 0;  // the largest count, rounded up to an even number
    std::vector<int> First;
    std::vector<int> Count;
    std::vector<int16_t> Weights;
    std::vector<uint32_t> Reciprocal;
};

double Triangle(double x) {
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

int Mirror(int j, int length) {
    if (j < 0) j = -j;
    else if (j >= length) j = 2 * length - j - 1;
    return std::clamp(j, 0, length - 1);
}

Taps BuildTaps(int sourceLength, int targetLength) {
    const double scale = sourceLength > 1 && targetLength > 1
                             ? static_cast<double>(targetLength - 1) / (sourceLength - 1)
                             : static_cast<double>(targetLength) / sourceLength;
    const bool shrinking = scale < 1.0;
    const double reach = shrinking ? 1.0 / scale : 1.0;

    Taps taps;
    taps.First.resize(static_cast<size_t>(targetLength));
    taps.Count.resize(static_cast<size_t>(targetLength));
    taps.Reciprocal.resize(static_cast<size_t>(targetLength));
    std::vector<int16_t> packed;  // every sample's weights one after the other
    std::vector<int> rounded;
    for (int i = 0; i < targetLength; ++i) {
        const double centre = i / scale;
        const int left = static_cast<int>(std::floor(centre - reach));
        const int right = static_cast<int>(std::ceil(centre + reach));
        const auto weightOf = [&](int j) {
            return shrinking ? Triangle((centre - j) * scale) * scale : Triangle(centre - j);
        };
        rounded.assign(static_cast<size_t>(right - left + 1), 0);
        for (int j = left; j <= right; ++j) rounded[j - left] = static_cast<int>(weightOf(j) * 256.0 + 0.5);
        if (std::all_of(rounded.begin(), rounded.end(), [](int w) { return w == 0; })) {
            double largest = 0;
            for (int j = left; j <= right; ++j) largest = std::max(largest, weightOf(j));
            for (int j = left; j <= right; ++j) rounded[j - left] = largest > 0 && weightOf(j) * 2 >= largest ? 1 : 0;
        }
        const auto firstNonZero = std::find_if(rounded.begin(), rounded.end(), [](int w) { return w != 0; });
        const auto lastNonZero = std::find_if(rounded.rbegin(), rounded.rend(), [](int w) { return w != 0; }).base();
        assert(firstNonZero < lastNonZero);
        uint32_t total = 0;
        for (auto w = firstNonZero; w != lastNonZero; ++w) {
            packed.push_back(static_cast<int16_t>(*w));
            total += static_cast<uint32_t>(*w);
        }
        const auto count = static_cast<int>(lastNonZero - firstNonZero);
        taps.First[static_cast<size_t>(i)] = left + static_cast<int>(firstNonZero - rounded.begin());
        taps.Count[static_cast<size_t>(i)] = count;
        taps.Reciprocal[static_cast<size_t>(i)] = ((uint32_t{1} << kFixedShift) + total / 2) / total;
        taps.Stride = std::max(taps.Stride, count);
    }
    taps.Stride += taps.Stride & 1;
    taps.Weights.assign(static_cast<size_t>(targetLength) * static_cast<size_t>(taps.Stride), 0);
    size_t from = 0;
    for (int i = 0; i < targetLength; ++i) {
        const auto count = static_cast<size_t>(taps.Count[static_cast<size_t>(i)]);
        std::copy_n(packed.begin() + static_cast<ptrdiff_t>(from), count,
                    taps.Weights.begin() + static_cast<ptrdiff_t>(i) * taps.Stride);
        from += count;
    }
    return taps;
}

#ifdef PICTAMBER_X86
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

inline uint8_t Normalise(uint32_t sum, uint32_t reciprocal) {
    return static_cast<uint8_t>(std::min<uint32_t>(255, (sum * reciprocal + kFixedHalf) >> kFixedShift));
}

// ---- Rows pass -------------------------------------------------------------------------------

// One target pixel from its taps, any position mirrored; for the samples near the edges.
void RowPixelMirrored(const uint8_t* row, int width, const Taps& taps, int x, uint8_t* out) {
    const int16_t* weights = &taps.Weights[static_cast<size_t>(x) * taps.Stride];
    uint32_t blue = 0, green = 0, red = 0;
    for (int k = 0; k < taps.Count[x]; ++k) {
        const uint8_t* pixel = row + 3 * Mirror(taps.First[x] + k, width);
        blue += weights[k] * pixel[0];
        green += weights[k] * pixel[1];
        red += weights[k] * pixel[2];
    }
    out[0] = Normalise(blue, taps.Reciprocal[x]);
    out[1] = Normalise(green, taps.Reciprocal[x]);
    out[2] = Normalise(red, taps.Reciprocal[x]);
}

void RowPixelsPortable(const uint8_t* row, const Taps& taps, int begin, int end, uint8_t* out) {
    for (int x = begin; x < end; ++x) {
        const int16_t* weights = &taps.Weights[static_cast<size_t>(x) * taps.Stride];
        const uint8_t* pixel = row + 3 * taps.First[x];
        uint32_t blue = 0, green = 0, red = 0;
        for (int k = 0; k < taps.Count[x]; ++k, pixel += 3) {
            blue += weights[k] * pixel[0];
            green += weights[k] * pixel[1];
            red += weights[k] * pixel[2];
        }
        out[3 * x] = Normalise(blue, taps.Reciprocal[x]);
        out[3 * x + 1] = Normalise(green, taps.Reciprocal[x]);
        out[3 * x + 2] = Normalise(red, taps.Reciprocal[x]);
    }
}

// A weight pair repeated over the eight 16-bit lanes of a vector register.
struct alignas(16) WeightPair {
    int16_t Lanes[8];
};

#ifdef PICTAMBER_X86
inline __m128i Load8(const uint8_t* bytes) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)); }
inline __m128i Load16(const void* bytes) { return _mm_load_si128(static_cast<const __m128i*>(bytes)); }

// Two taps at a time: eight bytes of two neighbouring pixels are spread into 16-bit pairs
// (blue, blue, green, green, red, red) and multiplied by the weight pair, summed per channel; two
// target pixels share a register, one in each half. Each pixel is stored as 4 bytes whose last one
// the next pixel overwrites; the last pixel of the range stores 3. PairCount is fixed for the
// common small windows so that the loops unroll.
template <int PairCount>
__attribute__((target("avx2"))) void RowPixelsAvx2(const uint8_t* row, const Taps& taps, const WeightPair* pairs,
                                                   int begin, int end, uint8_t* out) {
    const __m256i spread = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1,
                                            0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
    const __m256i half = _mm256_set1_epi32(static_cast<int>(kFixedHalf));
    const int pairCount = PairCount > 0 ? PairCount : taps.Stride / 2;
    const int* first = taps.First.data();
    const uint32_t* reciprocals = taps.Reciprocal.data();
    const auto store = [&](int x, uint32_t bytes) {
        if (x + 1 < end) {
            std::memcpy(out + 3 * x, &bytes, 4);
        } else {
            std::memcpy(out + 3 * x, &bytes, 3);
        }
    };
    int x = begin;
    for (; x + 1 < end; x += 2) {
        const uint8_t* left = row + 3 * first[x];
        const uint8_t* right = row + 3 * first[x + 1];
        const WeightPair* leftWeights = pairs + static_cast<ptrdiff_t>(x) * pairCount;
        const WeightPair* rightWeights = leftWeights + pairCount;
        __m256i sum = _mm256_setzero_si256();
        for (int k = 0; k < pairCount; ++k) {
            const __m256i two = _mm256_shuffle_epi8(
                _mm256_inserti128_si256(_mm256_castsi128_si256(Load8(left + 6 * k)), Load8(right + 6 * k), 1), spread);
            const __m256i weight = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(leftWeights[k].Lanes)),
                                                           Load16(rightWeights[k].Lanes), 1);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(two, weight));
        }
        const __m256i scale = _mm256_inserti128_si256(_mm256_set1_epi32(static_cast<int>(reciprocals[x])),
                                                      _mm_set1_epi32(static_cast<int>(reciprocals[x + 1])), 1);
        __m256i value = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sum, scale), half), kFixedShift);
        value = _mm256_packus_epi16(_mm256_packs_epi32(value, value), value);
        store(x, static_cast<uint32_t>(_mm256_cvtsi256_si32(value)));
        store(x + 1, static_cast<uint32_t>(_mm256_extract_epi32(value, 4)));
    }
    if (x < end) {
        const uint8_t* pixel = row + 3 * first[x];
        const WeightPair* weights = pairs + static_cast<ptrdiff_t>(x) * pairCount;
        __m128i sum = _mm_setzero_si128();
        for (int k = 0; k < pairCount; ++k) {
            const __m128i two = _mm_shuffle_epi8(Load8(pixel + 6 * k), _mm256_castsi256_si128(spread));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(two, Load16(weights[k].Lanes)));
        }
        __m128i value = _mm_mullo_epi32(sum, _mm_set1_epi32(static_cast<int>(reciprocals[x])));
        value = _mm_srli_epi32(_mm_add_epi32(value, _mm256_castsi256_si128(half)), kFixedShift);
        value = _mm_packus_epi16(_mm_packs_epi32(value, value), value);
        store(x, static_cast<uint32_t>(_mm_cvtsi128_si32(value)));
    }
}

void RowPixelsVector(const uint8_t* row, const Taps& taps, const WeightPair* pairs, int begin, int end, uint8_t* out) {
    switch (taps.Stride / 2) {
    case 1: RowPixelsAvx2<1>(row, taps, pairs, begin, end, out); break;
    case 2: RowPixelsAvx2<2>(row, taps, pairs, begin, end, out); break;
    case 3: RowPixelsAvx2<3>(row, taps, pairs, begin, end, out); break;
    case 4: RowPixelsAvx2<4>(row, taps, pairs, begin, end, out); break;
    default: RowPixelsAvx2<0>(row, taps, pairs, begin, end, out); break;
    }
}
#endif

// The rows pass of one direction's taps, ready to run on any source row.
class RowResampler {
public:
    RowResampler(int sourceWidth, int targetWidth, Kernel kernel)
        : m_SourceWidth(sourceWidth), m_TargetWidth(targetWidth), m_Identity(sourceWidth == targetWidth) {
        if (m_Identity) return;
        m_Taps = BuildTaps(sourceWidth, targetWidth);
        // Samples whose taps, padding included, lie inside the row with two bytes to spare for the
        // eight-byte loads; the others are done with mirroring.
        const auto inside = [&](int x) { return m_Taps.First[x] >= 0 && m_Taps.First[x] + m_Taps.Stride < sourceWidth; };
        m_Begin = 0;
        while (m_Begin < targetWidth && !inside(m_Begin)) ++m_Begin;
        m_End = m_Begin;
        while (m_End < targetWidth && inside(m_End)) ++m_End;
#ifdef PICTAMBER_X86
        m_Vector = kernel == Kernel::Best && HasAvx2();
        if (m_Vector) {
            const int pairCount = m_Taps.Stride / 2;
            m_Pairs.resize(static_cast<size_t>(targetWidth) * pairCount);
            for (int x = 0; x < targetWidth; ++x)
                for (int k = 0; k < pairCount; ++k) {
                    const int16_t* w = &m_Taps.Weights[static_cast<size_t>(x) * m_Taps.Stride + 2 * k];
                    WeightPair& pair = m_Pairs[static_cast<size_t>(x) * pairCount + k];
                    for (int lane = 0; lane < 8; ++lane) pair.Lanes[lane] = w[lane & 1];
                }
        }
#else
        (void)kernel;
#endif
    }

    // Rows keep their width: they are read where they are.
    bool Identity() const { return m_Identity; }

    void Run(const uint8_t* row, uint8_t* out) const {
        if (m_Identity) {
            std::memcpy(out, row, static_cast<size_t>(m_TargetWidth) * 3);
            return;
        }
        for (int x = 0; x < m_Begin; ++x) RowPixelMirrored(row, m_SourceWidth, m_Taps, x, out + 3 * x);
#ifdef PICTAMBER_X86
        if (m_Vector) RowPixelsVector(row, m_Taps, m_Pairs.data(), m_Begin, m_End, out);
        else RowPixelsPortable(row, m_Taps, m_Begin, m_End, out);
#else
        RowPixelsPortable(row, m_Taps, m_Begin, m_End, out);
#endif
        for (int x = m_End; x < m_TargetWidth; ++x) RowPixelMirrored(row, m_SourceWidth, m_Taps, x, out + 3 * x);
    }

private:
    int m_SourceWidth;
    int m_TargetWidth;
    bool m_Identity;
    Taps m_Taps;
    int m_Begin = 0;
    int m_End = 0;
#ifdef PICTAMBER_X86
    bool m_Vector = false;
    std::vector<WeightPair> m_Pairs;
#endif
};

// ---- Columns pass ----------------------------------------------------------------------------

// One target row from count rows of the rows pass; sums is scratch of bytes entries.
void ColumnRow(const uint8_t* const* rows, const int16_t* weights, int count, uint32_t reciprocal, size_t bytes,
               uint32_t* sums, uint8_t* out) {
    const uint8_t* first = rows[0];
    const uint32_t firstWeight = static_cast<uint32_t>(weights[0]);
    for (size_t b = 0; b < bytes; ++b) sums[b] = firstWeight * first[b];
    for (int k = 1; k < count; ++k) {
        const uint8_t* row = rows[k];
        const uint32_t weight = static_cast<uint32_t>(weights[k]);
        for (size_t b = 0; b < bytes; ++b) sums[b] += weight * row[b];
    }
    for (size_t b = 0; b < bytes; ++b)
        out[b] = static_cast<uint8_t>(std::min<uint32_t>(255, (sums[b] * reciprocal + kFixedHalf) >> kFixedShift));
}

#ifdef PICTAMBER_X86
// Sixteen bytes of two rows at a time: the rows' bytes are interleaved into 16-bit pairs and
// multiplied by the weight pair; an odd last row is paired with itself at weight 0.
__attribute__((target("avx2"))) void ColumnRowAvx2(const uint8_t* const* rows, const int16_t* weights, int count,
                                                   uint32_t reciprocal, size_t bytes, uint8_t* out) {
    const __m256i half = _mm256_set1_epi32(static_cast<int>(kFixedHalf));
    const __m256i scale = _mm256_set1_epi32(static_cast<int>(reciprocal));
    size_t b = 0;
    for (; b + 16 <= bytes; b += 16) {
        __m256i low = _mm256_setzero_si256();   // bytes 0-3 and 8-11 of the sixteen
        __m256i high = _mm256_setzero_si256();  // bytes 4-7 and 12-15
        for (int k = 0; k < count; k += 2) {
            const bool single = k + 1 == count;
            const uint8_t* second = single ? rows[k] : rows[k + 1];
            const int16_t secondWeight = single ? int16_t{0} : weights[k + 1];
            const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + b)));
            const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second + b)));
            const uint32_t both = static_cast<uint16_t>(weights[k]) | (uint32_t{static_cast<uint16_t>(secondWeight)} << 16);
            const __m256i pair = _mm256_set1_epi32(static_cast<int>(both));
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, c), pair));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, c), pair));
        }
        low = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(low, scale), half), kFixedShift);
        high = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(high, scale), half), kFixedShift);
        const __m256i words = _mm256_packs_epi32(low, high);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b), _mm256_castsi256_si128(packed));
    }
    for (; b < bytes; ++b) {
        uint32_t sum = 0;
        for (int k = 0; k < count; ++k) sum += static_cast<uint32_t>(weights[k]) * rows[k][b];
        out[b] = Normalise(sum, reciprocal);
    }
}
#endif

struct Job {
    const uint8_t* Source;
    size_t SourceStride;
    int Width;
    int Height;
    uint8_t* Target;
    size_t TargetStride;
    int TargetWidth;
    int TargetHeight;
    const RowResampler* Rows;
    const Taps* Columns;  // none when the height stays
    bool Vector;          // the vector kernel of the columns pass
};

// The largest number of distinct source rows one target row needs.
int RowSpan(const Taps& taps, int sourceHeight) {
    int span = 1;
    for (size_t y = 0; y < taps.Count.size(); ++y) {
        int low = sourceHeight, high = -1;
        for (int k = 0; k < taps.Count[y]; ++k) {
            const int row = Mirror(taps.First[y] + k, sourceHeight);
            low = std::min(low, row);
            high = std::max(high, row);
        }
        span = std::max(span, high - low + 1);
    }
    return span;
}

// Makes target rows one at a time. Rows of the rows pass are kept in a ring of slots tagged with
// the source row they hold: the rows one target row needs span no more rows than the ring has
// slots, and neighbouring target rows share most of them, walked upwards or downwards alike.
class RowMaker {
public:
    RowMaker(const Job& job, int span)
        : m_Job(job), m_RowBytes(static_cast<size_t>(job.TargetWidth) * 3), m_Slots(static_cast<size_t>(span)) {
        if (!job.Columns) return;
        if (!job.Rows->Identity()) {
            m_Ring.resize(m_Slots * m_RowBytes);
            m_Held.assign(m_Slots, -1);
        }
        m_Sums.resize(m_RowBytes);
        m_Inputs.resize(static_cast<size_t>(job.Columns->Stride));
    }

    void Make(int y) {
        uint8_t* out = m_Job.Target + static_cast<size_t>(y) * m_Job.TargetStride;
        if (!m_Job.Columns) {
            m_Job.Rows->Run(SourceRow(y), out);
            return;
        }
        const Taps& taps = *m_Job.Columns;
        for (int k = 0; k < taps.Count[y]; ++k)
            m_Inputs[static_cast<size_t>(k)] = Input(Mirror(taps.First[y] + k, m_Job.Height));
        const int16_t* weights = &taps.Weights[static_cast<size_t>(y) * taps.Stride];
#ifdef PICTAMBER_X86
        if (m_Job.Vector) {
            ColumnRowAvx2(m_Inputs.data(), weights, taps.Count[y], taps.Reciprocal[y], m_RowBytes, out);
            return;
        }
#endif
        ColumnRow(m_Inputs.data(), weights, taps.Count[y], taps.Reciprocal[y], m_RowBytes, m_Sums.data(), out);
    }

private:
    const uint8_t* SourceRow(int row) const { return m_Job.Source + static_cast<size_t>(row) * m_Job.SourceStride; }

    // Source row `row` after the rows pass.
    const uint8_t* Input(int row) {
        if (m_Job.Rows->Identity()) return SourceRow(row);
        const size_t slot = static_cast<size_t>(row) % m_Slots;
        uint8_t* place = m_Ring.data() + slot * m_RowBytes;
        if (m_Held[slot] != row) {
            m_Job.Rows->Run(SourceRow(row), place);
            m_Held[slot] = row;
        }
        return place;
    }

    const Job& m_Job;
    size_t m_RowBytes;
    size_t m_Slots;
    std::vector<uint8_t> m_Ring;
    std::vector<int> m_Held;
    std::vector<uint32_t> m_Sums;
    std::vector<const uint8_t*> m_Inputs;
};

// Target rows still to make; one thread takes them from the top, the other from the bottom, a few
// at a time, so that a thread slowed down by other work on the machine simply makes fewer.
class RowClaims {
public:
    explicit RowClaims(int rows) : m_Top(0), m_Bottom(rows) {}

    // The next rows from the top, as [begin, end); empty when none are left.
    std::pair<int, int> FromTop() {
        const std::lock_guard lock(m_Guard);
        const int begin = m_Top;
        m_Top = std::min(m_Top + kGroup, m_Bottom);
        return {begin, m_Top};
    }
    std::pair<int, int> FromBottom() {
        const std::lock_guard lock(m_Guard);
        const int end = m_Bottom;
        m_Bottom = std::max(m_Bottom - kGroup, m_Top);
        return {m_Bottom, end};
    }

private:
    static constexpr int kGroup = 2;
    std::mutex m_Guard;
    int m_Top;
    int m_Bottom;
};

// The other thread's share, run by Qt's shared pool, whose threads outlive a single call. The
// end is signalled under the lock, so the waiting caller may destroy the task as soon as it wakes.
class HelperTask : public QRunnable {
public:
    explicit HelperTask(std::function<void()> body) : m_Body(std::move(body)) { setAutoDelete(false); }
    void run() override {
        std::exception_ptr failure;
        try {
            m_Body();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(m_Guard);
        m_Failure = failure;
        m_Done = true;
        m_Finished.notify_all();
    }
    // Waits for run to end and returns its failure, if any.
    std::exception_ptr Wait() {
        std::unique_lock lock(m_Guard);
        m_Finished.wait(lock, [&] { return m_Done; });
        return m_Failure;
    }

private:
    std::function<void()> m_Body;
    std::mutex m_Guard;
    std::condition_variable m_Finished;
    bool m_Done = false;
    std::exception_ptr m_Failure;
};

}  // namespace

void ResampleBgr(const uint8_t* source, size_t sourceStride, int width, int height, uint8_t* target,
                 size_t targetStride, int targetWidth, int targetHeight, Kernel kernel) {
    assert(width > 0 && height > 0 && targetWidth > 0 && targetHeight > 0);
    const RowResampler rows(width, targetWidth, kernel);
    Taps columns;
    if (height != targetHeight) columns = BuildTaps(height, targetHeight);
#ifdef PICTAMBER_X86
    const bool vector = kernel == Kernel::Best && HasAvx2();
#else
    const bool vector = false;
#endif
    const Job job{source, sourceStride, width, height, target, targetStride, targetWidth, targetHeight,
                  &rows, height != targetHeight ? &columns : nullptr, vector};
    const int span = job.Columns ? RowSpan(columns, height) : 1;

    const bool threaded = static_cast<int64_t>(targetWidth) * targetHeight >= kThreadedPixels &&
                          targetHeight >= 2 && QThreadPool::globalInstance()->maxThreadCount() >= 2;
    if (!threaded) {
        RowMaker maker(job, span);
        for (int y = 0; y < targetHeight; ++y) maker.Make(y);
        return;
    }
    RowClaims claims(targetHeight);
    HelperTask helper([&] {
        RowMaker maker(job, span);
        for (auto [begin, end] = claims.FromBottom(); begin < end; std::tie(begin, end) = claims.FromBottom())
            for (int y = end - 1; y >= begin; --y) maker.Make(y);
    });
    QThreadPool& pool = *QThreadPool::globalInstance();
    pool.start(&helper);
    std::exception_ptr failure;
    try {
        RowMaker maker(job, span);
        for (auto [begin, end] = claims.FromTop(); begin < end; std::tie(begin, end) = claims.FromTop())
            for (int y = begin; y < end; ++y) maker.Make(y);
    } catch (...) {
        failure = std::current_exception();
    }
    // A helper that never got a thread is taken back; one that started finishes its few rows.
    if (!pool.tryTake(&helper)) {
        const std::exception_ptr helperFailure = helper.Wait();
        if (!failure) failure = helperFailure;
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace resampler
