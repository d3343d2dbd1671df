#pragma once
// Values and fixed records shared across the GIF codec.

#include <array>
#include <cstdint>

#include "colour/ReduceKinds.h"

enum class GifVersion : uint8_t { Unknown = 0, V87a = 1, V89a = 2 };
enum class Disposal : uint8_t { Unspecified = 0, Keep = 1, RestoreBackground = 2, RestorePrevious = 3 };
enum class CodingKind : uint8_t { Lzw = 0, Rle = 1 };

// Bits of a document's rendering options.
namespace DrawFlags {
inline constexpr uint16_t Threaded = 1 << 0;
inline constexpr uint16_t Transparent = 1 << 1;
inline constexpr uint16_t Animate = 1 << 2;
inline constexpr uint16_t Repeat = 1 << 3;
inline constexpr uint16_t RepeatForever = 1 << 4;
inline constexpr uint16_t CheckCanvas = 1 << 5;
inline constexpr uint16_t PaintDirect = 1 << 6;
inline constexpr uint16_t ResetOnPass = 1 << 7;
inline constexpr uint16_t Tile = 1 << 8;
inline constexpr uint16_t Dither = 1 << 9;
inline constexpr uint16_t AutoDither = 1 << 10;
inline constexpr uint16_t Default = 0x060F;
}  // namespace DrawFlags

// Every warning of the codec carries this severity.
inline constexpr int WarningSeverity = 1;

// The logical screen descriptor, kept exactly as written.
struct ScreenDescriptor {
    uint16_t ScreenWidth = 0;
    uint16_t ScreenHeight = 0;
    uint8_t ScreenFlags = 0;  // 7 global table, 6-4 colour resolution, 3 sorted, 2-0 size code
    uint8_t BackgroundIndex = 0;
    uint8_t AspectByte = 0;
    friend bool operator==(const ScreenDescriptor&, const ScreenDescriptor&) = default;
};

// The image descriptor, kept exactly as written.
struct FrameDescriptor {
    uint8_t Introducer = 0x2C;
    uint16_t FrameLeft = 0;
    uint16_t FrameTop = 0;
    uint16_t FrameWidth = 0;
    uint16_t FrameHeight = 0;
    uint8_t FrameFlags = 0;  // 7 local table, 6 interlaced, 5 sorted, 4-3 reserved, 2-0 size code
    friend bool operator==(const FrameDescriptor&, const FrameDescriptor&) = default;
};

namespace FrameFlagBits {
inline constexpr uint8_t LocalTable = 0x80;
inline constexpr uint8_t Interlaced = 0x40;
inline constexpr uint8_t Sorted = 0x20;
inline constexpr uint8_t SizeCode = 0x07;
}  // namespace FrameFlagBits

// The body of a graphic control extension.
struct ControlBlock {
    uint8_t BlockLength = 4;
    uint8_t ControlFlags = 0;  // 0 transparency, 1 user input, 4-2 disposal, 7-5 reserved
    uint16_t DelayHundredths = 0;
    uint8_t TransparentIndex = 0;
    uint8_t EndByte = 0;
    friend bool operator==(const ControlBlock&, const ControlBlock&) = default;
};

// The fixed part of a plain text extension.
struct PlainTextBlock {
    uint8_t BlockLength = 12;
    uint16_t GridLeft = 0;
    uint16_t GridTop = 0;
    uint16_t GridWidth = 0;
    uint16_t GridHeight = 0;
    uint8_t CharCellWidth = 0;
    uint8_t CharCellHeight = 0;
    uint8_t TextForeIndex = 0;
    uint8_t TextBackIndex = 0;
    friend bool operator==(const PlainTextBlock&, const PlainTextBlock&) = default;
};

// The 11-byte identity of an application extension.
struct AppIdentifier {
    std::array<uint8_t, 8> AppName{};
    std::array<uint8_t, 3> AppCode{};
    friend bool operator==(const AppIdentifier&, const AppIdentifier&) = default;
    // From 11 characters such as "NETSCAPE2.0".
    static AppIdentifier FromText(const char (&text)[12]);
};
