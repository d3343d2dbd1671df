// The row order of interlaced frames, and putting rows decoded in that order in their places.

#include "gif/Interlace.h"

#include <algorithm>
#include <cstring>

std::vector<int> InterlacedRowOrder(int height) {
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(std::max(height, 0)));
    int row = 0;
    int step = 8;
    int pass = 0;
    while (static_cast<int>(rows.size()) < height) {
        rows.push_back(row);
        row += step;
        while (row >= height && static_cast<int>(rows.size()) < height) {
            // The first two passes share the step of 8.
            if (pass > 0) step /= 2;
            ++pass;
            row = step / 2;
        }
    }
    return rows;
}

// Follows each cycle of the permutation with one spare row.
void Deinterlace(uint8_t* pixels, int width, int height) {
    const std::vector<int> order = InterlacedRowOrder(height);
    std::vector<int> source(static_cast<size_t>(height));
    for (int i = 0; i < height; ++i) source[static_cast<size_t>(order[static_cast<size_t>(i)])] = i;
    const auto rowBytes = static_cast<size_t>(width);
    auto row = [&](int r) { return pixels + static_cast<size_t>(r) * rowBytes; };
    std::vector<bool> placed(static_cast<size_t>(height));
    std::vector<uint8_t> spare(rowBytes);
    for (int start = 0; start < height; ++start) {
        if (placed[static_cast<size_t>(start)] || source[static_cast<size_t>(start)] == start) continue;
        std::memcpy(spare.data(), row(start), rowBytes);
        for (int r = start;;) {
            const int from = source[static_cast<size_t>(r)];
            placed[static_cast<size_t>(r)] = true;
            if (from == start) {
                std::memcpy(row(r), spare.data(), rowBytes);
                break;
            }
            std::memcpy(row(r), row(from), rowBytes);
            r = from;
        }
    }
}
