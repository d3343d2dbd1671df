#pragma once
// The watermark font as a plain value: what the font dialog picks and the settings file keeps.

#include <cstdint>
#include <string>

#include "platform/Types.h"

enum class TFontPitch : uint8_t { Default = 0, Variable = 1, Fixed = 2 };

// Style bits, combined in TFont::Style.
namespace FontStyle {
inline constexpr uint8_t Bold = 1;
inline constexpr uint8_t Italic = 2;
inline constexpr uint8_t Underline = 4;
inline constexpr uint8_t StrikeOut = 8;
}  // namespace FontStyle

// One default character set value: "use the face's own".
inline constexpr uint8_t kDefaultCharset = 1;

struct TFont {
    std::string Name = "宋体";  // face name, UTF-8
    TColor Color = kBlack;       // negative values are system colours, drawn as window text (black)
    // Pixels; negative is the character height without internal leading, positive the cell height.
    int Height = -13;
    int PixelsPerInch = 96;
    TFontPitch Pitch = TFontPitch::Default;
    uint8_t Charset = kDefaultCharset;
    uint8_t Style = 0;

    // Points, derived from Height and PixelsPerInch the way the platform does (rounded half away
    // from zero); setting it sets Height, so whichever of the two is set last wins.
    int Size() const;
    void SetSize(int points);

    friend bool operator==(const TFont&, const TFont&) = default;
};
