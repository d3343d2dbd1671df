#pragma once
// Our own player of WMF and EMF files, drawing through QPainter.

#include <cstdint>
#include <span>

#include "platform/Bitmap.h"
#include "platform/Types.h"

// Plays the bytes of a WMF or EMF file scaled into rect of the picture, which becomes 24 bits per
// pixel first when it is not. A damaged record ends the drawing with EMetafileDamaged, keeping what
// was drawn; a bitmap record beyond the picture size limit fails with EOutOfMemory.
void PlayMetafile(std::span<const uint8_t> bytes, TBitmap& picture, const TRect& rect);

// Makes PlayMetafile the player behind TMetafile::Draw; installing it again is harmless.
void InstallMetafilePlayer();
