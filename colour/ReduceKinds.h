#pragma once
// How a picture is brought down to at most 256 colours: the palette source and the way pixels are
// mapped to it. Both are stored in a byte by their owners; values past the last enumerator occur
// and are handled by the reduction.

#include <cstdint>

enum class ReduceMode : uint8_t {
    Off = 0, System20 = 1, Halftone256 = 2, Gray4 = 3, BlackWhite = 4, Gray256 = 5, WebCube216 = 6,
    Quantized = 7, QuantizedPlusSystem20 = 8, GivenPalette = 9,
};

enum class DitherKind : uint8_t {
    Nearest = 0, FloydSteinberg = 1, Stucki = 2, Sierra = 3, JarvisJudiceNinke = 4, StevensonArce = 5, Burkes = 6,
};
