// The text forms the settings file keeps: integers, decimal numbers, fonts and hidden texts.

#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "toolkit/Settings.h"

namespace {

// Beyond these a font would be no screen font; such a text is treated as damaged.
constexpr int kMaxFontPixels = 2000;
constexpr int kMaxPixelsPerInch = 10000;

// Gives -1 for anything that is not a hexadecimal digit; callers then compare the digit with their
// base.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A field of the font text, read the platform's way: "$" + field as a 32-bit integer.
int32_t ReadHexField(std::string_view text, size_t position, size_t digits) {
    // The "$" makes TryStrToInt read hexadecimal: "0010" gives 16, and an 8-digit field above
    // 7FFFFFFF wraps, so "FFFFFFF4" gives -12.
    std::string field = "$";
    field += text.substr(position, digits);
    const std::optional<int32_t> value = TryStrToInt(field);
    if (!value) throw EConvertError::InvalidInteger(field);
    return *value;
}

// The longest prefix of at most limit bytes that does not cut a UTF-8 sequence.
std::string_view Utf8Prefix(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    // Steps back over continuation bytes (10xxxxxx) so the cut falls before a lead byte: with
    // limit 4 and a three-byte character at bytes 2 to 4, the prefix is the first 2 bytes.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::optional<int32_t> TryStrToInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    // The sign comes before any hexadecimal prefix: "-$10" gives -16.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty text, or a sign or prefix with no digits after it, gives nothing.
    if (i == text.size()) return std::nullopt;
    // Hexadecimal fills 32 bits and wraps to negative; decimal must fit the signed range.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checking after every digit keeps the value below 2^32 before each step, so the 64-bit
        // arithmetic never overflows.
        if (value > limit) return std::nullopt;
    }
    const uint32_t bits = static_cast<uint32_t>(value);
    // Negation in unsigned arithmetic: "-2147483648" gives the bits 80000000, which stay the
    // lowest int32, and "$FFFFFFFF" gives -1.
    return static_cast<int32_t>(negative ? 0u - bits : bits);
}

std::string FormatGeneral15(double value, std::string_view decimalSeparator) {
    std::array<char, 64> buffer{};
    // General format with 15 significant digits: 0.1 gives 0.1, 2.5 with "," gives 2,5, 1e20 gives
    // 1e+20; a conversion error gives an empty text.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::general, 15);
    std::string text(buffer.data(), error == std::errc() ? end : buffer.data());
    if (const size_t point = text.find('.'); point != std::string::npos) text.replace(point, 1, decimalSeparator);
    return text;
}

std::string FormatGeneral15(double value) {
    return FormatGeneral15(value, QString(QLocale().decimalPoint()).toStdString());
}

std::string FontToText(const TFont& font) {
    // Every field stays within its width, so the text always reads back.
    const std::string_view name = Utf8Prefix(font.Name, 0xFFFF);
    char fields[40];
    // The fields total 32 hexadecimal characters, the fixed header TextToFont reads; a negative
    // height prints in two's complement, -12 as FFFFFFF4, and reads back as -12.
    std::snprintf(fields, sizeof fields, "%08X%08X%04X%04X%01X%02X%01X%04X", static_cast<uint32_t>(font.Color),
                  static_cast<uint32_t>(font.Height), static_cast<unsigned>(std::clamp(font.Size(), 0, 0xFFFF)),
                  static_cast<unsigned>(std::clamp(font.PixelsPerInch, 0, 0xFFFF)),
                  static_cast<unsigned>(font.Pitch) & 0xF, static_cast<unsigned>(font.Charset),
                  static_cast<unsigned>(font.Style) & 0xF, static_cast<unsigned>(name.size()));
    return std::string(fields) + std::string(name);
}

void TextToFont(std::string_view text, TFont& font) {
    // 32 bytes is the header alone, with no name.
    if (text.size() <= 32) return;
    // Everything is read before anything is set, so a damaged text leaves the font whole.
    const int32_t color = ReadHexField(text, 0, 8);
    const int32_t height = ReadHexField(text, 8, 8);
    const int32_t size = ReadHexField(text, 16, 4);
    const int32_t pixelsPerInch = ReadHexField(text, 20, 4);
    const int32_t pitch = ReadHexField(text, 24, 1);
    const int32_t charset = ReadHexField(text, 25, 2);
    const int32_t style = ReadHexField(text, 27, 1);
    const int32_t nameLength = ReadHexField(text, 28, 4);

    TFont result = font;
    result.Color = color;
    result.Height = height;
    result.SetSize(size);  // after the height, so the size wins
    result.PixelsPerInch = pixelsPerInch;
    // substr stops at the text's end, so a name shorter than its stated length is taken as it is.
    result.Name = std::string(text.substr(32, static_cast<size_t>(nameLength)));
    // The height checked is the one after SetSize; on any of these the font keeps all its old
    // values.
    if (pixelsPerInch < 1 || pixelsPerInch > kMaxPixelsPerInch || std::abs(result.Height) > kMaxFontPixels ||
        pitch > static_cast<int>(TFontPitch::Fixed) || result.Name.empty())
        return;
    result.Pitch = static_cast<TFontPitch>(pitch);
    result.Charset = static_cast<uint8_t>(charset);
    result.Style = static_cast<uint8_t>(style);
    font = std::move(result);
}

std::string ScrambleText(std::string_view text) {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 9);
    std::string key(16, '0');
    for (char& c : key) c = static_cast<char>('0' + digit(device));
    return ScrambleText(text, key);
}

std::string ScrambleText(std::string_view text, std::string_view keyDigits) {
    // Example: "ab" with key digits 1, 2, 3 and on becomes "2,ab", then '2' XOR 1, ',' XOR 2 and
    // so on, each digit changing only the low four bits; the key's own digits come first, so the
    // result has 2 x (16 + 4) hexadecimal characters.
    const std::string plain = std::to_string(text.size()) + "," + std::string(text);
    std::string bytes(keyDigits);
    for (size_t i = 0; i < plain.size(); ++i)
        bytes += static_cast<char>(plain[i] ^ (keyDigits[i % keyDigits.size()] - '0'));
    std::string result;
    char pair[3];
    for (const char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
        result += pair;
    }
    return result;
}

std::optional<std::string> UnscrambleText(std::string_view scrambled) {
    constexpr size_t kKeyLength = 16;
    // Fewer than 32 characters cannot hold the key; an odd count cannot be hexadecimal pairs.
    if (scrambled.size() % 2 != 0 || scrambled.size() < 2 * kKeyLength) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < scrambled.size(); i += 2) {
        const int high = HexDigit(scrambled[i]);
        const int low = HexDigit(scrambled[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    const std::string_view key = std::string_view(bytes).substr(0, kKeyLength);
    // A key byte that is not a decimal digit means the text is no such form.
    if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::string plain;
    // XOR with the same digit at the same position undoes the scrambling.
    for (size_t i = kKeyLength; i < bytes.size(); ++i)
        plain += static_cast<char>(bytes[i] ^ (key[(i - kKeyLength) % kKeyLength] - '0'));
    // The length in front tells a damaged text from a sound one.
    const size_t comma = plain.find(',');
    // In a sound text the first comma ends the length, since only digits precede it: "2,ab" checks
    // that "ab" has 2 bytes.
    if (comma == std::string::npos) return std::nullopt;
    std::string result = plain.substr(comma + 1);
    if (plain.substr(0, comma) != std::to_string(result.size())) return std::nullopt;
    return result;
}
