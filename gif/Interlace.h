#pragma once
// The row order of interlaced frames.

#include <cstdint>
#include <vector>

// The rows of an interlaced frame in the order its data delivers them: every 8th row from 0, every
// 8th from 4, every 4th from 2, then the odd rows.
std::vector<int> InterlacedRowOrder(int height);

// Where row row of an interlaced frame of height rows comes in its data: its index in
// InterlacedRowOrder(height).
int InterlacedDataRow(int row, int height);

// Moves the rows of a frame decoded in interlaced order (width bytes each) to their places.
void Deinterlace(uint8_t* pixels, int width, int height);
