#include "app/runs/FrameEntry.h"

#include <algorithm>
#include <optional>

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

// A comma that ends the name, or one that follows the name's extension with no extension after
// it ("a.png,25ms"), was written to introduce a delay; reading it as part of the name would only
// move the failure to the loader with a less helpful message.
bool IsMeantAsDelay(std::string_view before, std::string_view after) {
    if (Trim(after).empty()) return true;
    return before.find('.') != std::string_view::npos && after.find('.') == std::string_view::npos;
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
    if (const size_t comma = name.rfind(','); comma != std::string_view::npos) {
        const std::string_view before = name.substr(0, comma);
        const std::string_view after = name.substr(comma + 1);
        if (const std::optional<int32_t> delay = TryStrToInt(after)) {
            parsed.DelayMs = *delay;
            name = before;
        } else if (IsMeantAsDelay(before, after)) {
            throw EConvertError::InvalidInteger(std::string(after));
        }
        // Otherwise the comma is part of the file name, as in "holiday, day 1.tif".
    }
    parsed.Path += name;
    return parsed;
}
