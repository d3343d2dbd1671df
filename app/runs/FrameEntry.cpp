#include "app/runs/FrameEntry.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "toolkit/Settings.h"

namespace {

// Spaces and control characters; bytes of multi-byte UTF-8 sequences are all above this.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

int32_t StrToInt(std::string_view text) {
    const std::optional<int32_t> value = TryStrToInt(text);
    if (!value) throw EConvertError::InvalidInteger(std::string(text));
    return *value;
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
