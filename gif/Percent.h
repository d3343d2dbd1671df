#pragma once
// Progress reports count in whole percent.

#include <cstdint>

// done x 100 / total, rounded to the nearest integer with halves upward; 100 when there is nothing to do.
constexpr int RoundedPercent(int64_t done, int64_t total) {
    return total > 0 ? static_cast<int>((done * 200 + total) / (2 * total)) : 100;
}
