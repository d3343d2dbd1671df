#pragma once
// The settings file in the INI layout, the font as one line of text, the scrambled form of hidden
// texts, and the set-up the toolkit does at program start and undoes at its end.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "toolkit/Font.h"

// "Unable to write to " + the file's path.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// The platform's text-to-integer conversion: leading spaces, an optional sign, then decimal digits,
// or hexadecimal digits after "$", "x", "X", "0x" or "0X" (up to 8 of them, wrapping to negative).
// Anything else, trailing spaces included, gives nothing.
std::optional<int32_t> TryStrToInt(std::string_view text);

// An INI file kept the way private-profile files are: section and key names compare without regard
// to ASCII case, lines of other sections and keys (comments and stray lines too) stay where they
// are, the first of duplicate keys counts. Reading never fails: a missing or unreadable file reads
// as empty. Writes change the text in memory; UpdateFile writes the file whole.
class TIniFile {
public:
    explicit TIniFile(std::filesystem::path path);

    const std::filesystem::path& FileName() const { return m_Path; }
    // Empty when the file was read or does not exist. Otherwise why it was passed over (not a
    // regular file, or larger than any settings file): the values are the fallbacks, and
    // UpdateFile leaves the file alone and fails.
    const std::string& Unreadable() const { return m_Unreadable; }

    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, const std::string& fallback) const;
    // The platform conversion; a value that is not an integer gives the fallback.
    int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
    // Any non-zero integer is true.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
    // A decimal number with "." or the locale's separator; anything else gives the fallback.
    double ReadFloat(std::string_view section, std::string_view key, double fallback) const;
    // The section's keys in file order.
    std::vector<std::string> ReadSection(std::string_view section) const;

    // Changes the first line of the key, or appends it to the end of its section (or of the file).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    // The general form with 15 significant digits and the locale's decimal separator.
    void WriteFloat(std::string_view section, std::string_view key, double value);

    // Writes a temporary file beside the file and renames it over the file. A file whose owner may
    // not write it counts as read-only. EIniFileException "Unable to write to " + path on failure.
    void UpdateFile();

private:
    struct Line {
        enum class Kind { Other, Section, Key };
        Kind LineKind = Kind::Other;
        std::string Text;     // as it stands in the file
        std::string Section;  // the section a key line belongs to
        std::string Name;     // section name or key
        std::string Value;    // decoded value of a key line
    };
    std::vector<Line> m_Lines;
    std::filesystem::path m_Path;
    std::string m_Unreadable;

    std::optional<size_t> FindLine(std::string_view section, std::string_view key) const;
};

// A bare file name lives in the user's configuration folder; a name with a folder stays as given.
std::filesystem::path ResolveSettingsPath(const std::string& name);

// The general decimal form with 15 significant digits (no trailing zeros, an exponent only for
// very large or small values) and the locale's decimal separator.
std::string FormatGeneral15(double value);
// The same with decimalSeparator in place of ".".
std::string FormatGeneral15(double value, std::string_view decimalSeparator);

// Colour, height, size, pixels per inch, pitch, character set and style as upper-case hexadecimal
// fields of 8, 8, 4, 4, 1, 2, 1 digits, the face name's byte count in 4 digits, then the name.
std::string FontToText(const TFont& font);
// Texts of 32 bytes or fewer change nothing. A field that is not hexadecimal fails with
// EConvertError and leaves the font as it was; values no font can have (no pixels per inch, a
// height beyond any screen) are ignored the same way, silently.
void TextToFont(std::string_view text, TFont& font);

// The hidden-input form: 16 random decimal key digits, then the bytes of length + "," + text, each
// XOR-ed with the key digit at its position (cyclically), as upper-case hexadecimal pairs.
std::string ScrambleText(std::string_view text);
std::string ScrambleText(std::string_view text, std::string_view keyDigits);
// Nothing when the text is not such a form.
std::optional<std::string> UnscrambleText(std::string_view scrambled);

// What the toolkit sets up at program start and undoes at its end: the default settings file and
// the work folder "temp_" + the program's name beside the program, which is not created here but
// removed at the end, silently, when it exists.
class TToolkitSession {
public:
    explicit TToolkitSession(const std::filesystem::path& programPath);
    ~TToolkitSession();
    TToolkitSession(const TToolkitSession&) = delete;
    TToolkitSession& operator=(const TToolkitSession&) = delete;

    // The program's folder, its name without extension and ".ini".
    const std::filesystem::path& DefaultSettingsPath() const { return m_DefaultSettingsPath; }
    const std::filesystem::path& WorkFolder() const { return m_WorkFolder; }

private:
    std::filesystem::path m_DefaultSettingsPath;
    std::filesystem::path m_WorkFolder;
};
