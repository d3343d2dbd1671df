#pragma once
// The error-diffusion kernels: where the error of a pixel goes and with which weight.

#include <array>
#include <cstddef>
#include <cstdint>

// One weight of a kernel: Row 0 is the current row, +1 the row below; Offset counts columns in
// the scan direction, +1 being the next pixel to be mapped.
struct TKernelTap {
    int Row;
    int Offset;
    int32_t Weight;
};

template <size_t N>
constexpr int32_t WeightSum(const std::array<TKernelTap, N>& taps) {
    int32_t sum = 0;
    for (const TKernelTap& tap : taps) sum += tap.Weight;
    return sum;
}

template <size_t N>
constexpr int32_t WeightAt(const std::array<TKernelTap, N>& taps, int row, int offset) {
    for (const TKernelTap& tap : taps)
        if (tap.Row == row && tap.Offset == offset) return tap.Weight;
    return 0;
}

constexpr std::array<TKernelTap, 4> kFloydSteinberg = {{
    {0, 1, 7},
    {1, -1, 3}, {1, 0, 5}, {1, 1, 1},
}};
constexpr std::array<TKernelTap, 12> kStucki = {{
    {0, 1, 8}, {0, 2, 4},
    {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
    {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1},
}};
constexpr std::array<TKernelTap, 10> kSierra = {{
    {0, 1, 5}, {0, 2, 3},
    {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
    {2, -1, 2}, {2, 0, 3}, {2, 1, 2},
}};
constexpr std::array<TKernelTap, 12> kJarvisJudiceNinke = {{
    {0, 1, 7}, {0, 2, 5},
    {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
    {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1},
}};
constexpr std::array<TKernelTap, 12> kStevensonArce = {{
    {0, 2, 32},
    {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16},
    {2, -2, 12}, {2, 0, 26}, {2, 2, 12},
    {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5},
}};
constexpr std::array<TKernelTap, 7> kBurkes = {{
    {0, 1, 8}, {0, 2, 4},
    {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
}};
