#pragma once
// The lines of the frame list and their reading: a picture path, optionally followed by "," and a
// delay in milliseconds.

#include <cstdint>
#include <string>
#include <string_view>

// One line of the frame list, as the list holds it.
using FrameEntry = std::string;

// What an entry stands for.
struct ParsedFrameEntry {
    std::string Path;
    int DelayMs = 0;
    friend bool operator==(const ParsedFrameEntry&, const ParsedFrameEntry&) = default;
};

// Turns "\" into "/", trims spaces and control characters around the file-name part and takes a
// delay from the text after the last "," of that part when that text is an integer (StrToInt);
// defaultDelayMs when it has none. Any other comma belongs to the path ("a,b.png"). A comma that
// ends the name or follows its extension ("a.png,", "a.png,25ms") fails with EConvertError
// "'text' is not a valid integer value".
ParsedFrameEntry ParseFrameEntry(const FrameEntry& entry, int defaultDelayMs);

// The platform's text-to-integer conversion: leading spaces, an optional sign, then decimal digits,
// or hexadecimal ones after "$", "x", "X", "0x" or "0X"; nothing may follow. The value must fit 32
// bits. EConvertError "'text' is not a valid integer value" otherwise.
int32_t StrToInt(std::string_view text);
