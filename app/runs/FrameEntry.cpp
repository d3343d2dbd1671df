#include "app/runs/FrameEntry.h"

#include <algorithm>
#include <limits>

#include "platform/Exceptions.h"

namespace {

// Spaces and control characters; bytes of multi-byte UTF-8 sequences are all above this.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

}  // namespace

int32_t StrToInt(std::string_view text) {
    const auto fail = [&] { return EConvertError::InvalidInteger(std::string(text)); };
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    int base = 10;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        base = 16;
        rest.remove_prefix(1);
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        rest.remove_prefix(2);
    }
    if (rest.empty()) throw fail();

    // The magnitude may reach 2^31 for the lowest negative value; anything beyond fails at once,
    // so the sum never overflows.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (const char c : rest) {
        const int digit = DigitValue(c);
        if (digit >= base) throw fail();
        magnitude = magnitude * base + digit;
        if (magnitude > kLimit) throw fail();
    }
    if (!negative && magnitude == kLimit) throw fail();
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

ParsedFrameEntry ParseFrameEntry(const FrameEntry& entry, int defaultDelayMs) {
    std::string text = entry;
    std::replace(text.begin(), text.end(), '\\', '/');

    const size_t slash = text.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string_view name = Trim(std::string_view(text).substr(nameStart));

    ParsedFrameEntry parsed{text.substr(0, nameStart), defaultDelayMs};
    // Only a comma in the file-name part separates a delay.
    if (const size_t comma = name.find(','); comma != std::string_view::npos) {
        parsed.DelayMs = StrToInt(name.substr(comma + 1));
        name = name.substr(0, comma);
    }
    parsed.Path += name;
    return parsed;
}
