#pragma once
// The fixed palettes of the colour reduction, and the platform palettes it borrows.
// Every builder returns a new palette; its entries live as long as the last copy of the handle.
// The stock default palette is the platform's StockDefaultPalette(), shared and never released.

#include "platform/Palette.h"

// The grays 0, 128, 192 and 255 (not evenly spaced), flags kPaletteNoCollapse.
TPalette MakeGray4Palette();
// Black (0) and white (1), flags kPaletteNoCollapse.
TPalette MakeBlackWhitePalette();
// Entry i is (i, i, i), flags kPaletteNoCollapse.
TPalette MakeGray256Palette();
// The 6 x 6 x 6 web cube: entry 36r + 6g + b is (51r, 51g, 51b), red slowest; flags 0.
TPalette MakeCubePalette();
// A copy of the platform's halftone palette. Not checked: it may be absent.
TPalette MakeHalftonePalette();

// Returns palette when it is present. Otherwise throws EOutOfResources with the text of the
// current errno, or "Out of system resources" when errno is 0.
const TPalette& CheckGraphicsHandle(const TPalette& palette);
