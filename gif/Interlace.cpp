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
        // Moving to the next pass may land past the end again (height 3: pass two's first row, 4,
        // is skipped), and the size check ends the loop once every row is listed.
        while (row >= height && static_cast<int>(rows.size()) < height) {
            // The first two passes share the step of 8.
            if (pass > 0) step /= 2;
            ++pass;
            row = step / 2;
        }
    }
    return rows;
}

int InterlacedDataRow(int row, int height) {
    const int pass1 = (height + 7) / 8;  // rows 0, 8, 16, ...
    const int pass2 = (height + 3) / 8;  // rows 4, 12, ...
    const int pass3 = (height + 1) / 4;  // rows 2, 6, ...
    // Height 10: the passes hold 2, 1 and 2 rows, so row 6 comes at 2 + 1 + 6/4 = 4 in the order
    // 0, 8, 4, 2, 6.
    if (row % 8 == 0) return row / 8;
    if (row % 8 == 4) return pass1 + row / 8;
    if (row % 4 == 2) return pass1 + pass2 + row / 4;
    return pass1 + pass2 + pass3 + row / 2;
}

// Follows each cycle of the permutation with one spare row.
void Deinterlace(uint8_t* pixels, int width, int height) {
    const std::vector<int> order = InterlacedRowOrder(height);
    std::vector<int> source(static_cast<size_t>(height));
    // Frame row order[i] takes its bytes from buffer row i, where the data put them.
    for (int i = 0; i < height; ++i) source[static_cast<size_t>(order[static_cast<size_t>(i)])] = i;
    const auto rowBytes = static_cast<size_t>(width);
    auto row = [&](int r) { return pixels + static_cast<size_t>(r) * rowBytes; };
    std::vector<bool> placed(static_cast<size_t>(height));
    std::vector<uint8_t> spare(rowBytes);
    for (int start = 0; start < height; ++start) {
        // Rows moved with an earlier cycle, or already in place, are passed over.
        if (placed[static_cast<size_t>(start)] || source[static_cast<size_t>(start)] == start) continue;
        // The cycle overwrites its first row before that row's bytes are used, so they wait here
        // until the cycle comes back to it.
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
