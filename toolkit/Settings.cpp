/*
 * Reads an INI file into a list of lines, each keeping its text as it stands with its parsed kind,
 * section, name and decoded value, so lines the parser does not know are written back unchanged.
 * Lookups of a key take the first key line whose section and name match without regard to ASCII
 * case; writes rewrite that line or insert one into its section. UpdateFile joins the texts and
 * replaces the file through a temporary beside it, failing whenever the constructor passed the
 * file over. TToolkitSession derives the settings file and work folder from the program path and
 * removes the folder at its end.
 */
#include "toolkit/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    // The four-iterator std::equal also compares lengths; only A to Z are folded, so other bytes,
    // UTF-8 included, must match exactly.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// One pair of surrounding double quotes is dropped when read, so a value that needs its edges
// kept (blanks, or quotes of its own) is written inside quotes.
std::string DecodeValue(std::string_view raw) {
    std::string_view value = Trim(raw);
    // The text "a b " in quotes reads as a b with its trailing blank; a lone quote stays, as
    // stripping needs two characters.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::string EncodeValue(std::string_view value) {
    std::string text(value);
    // A line break would start a new line of the file.
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    // Quotes go on when trimming would cut blanks, or when the text starts and ends with a quote
    // that reading would strip: "x" is written as ""x"" and reads back as "x".
    const bool needsQuotes = !text.empty() && (Trim(text).size() != text.size() ||
                                               (text.size() >= 2 && text.front() == '"' && text.back() == '"'));
    return needsQuotes ? "\"" + text + "\"" : text;
}

// Far more than the window's settings take, far less than would slow the start.
constexpr off_t kMaxIniBytes = off_t{4} << 20;
constexpr const char* kIniNotAFile = "设置文件不是普通文件,已使用默认设置!";
constexpr const char* kIniTooLarge = "设置文件过大,已使用默认设置!";

std::string ReadWholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

[[noreturn]] void FailToWrite(const fs::path& path) { throw EIniFileException("Unable to write to " + path.string()); }

bool IsReadOnly(const fs::path& path) {
    struct stat status {};
    // A missing file is not read-only, so UpdateFile may create it.
    if (::stat(path.c_str(), &status) != 0) return false;
    return (status.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

TIniFile::TIniFile(fs::path path) : m_Path(std::move(path)) {
    // A pipe would block the program before its window shows; a huge file is no settings file.
    struct stat status {};
    if (::stat(m_Path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) m_Unreadable = kIniNotAFile + m_Path.string();
        else if (status.st_size > kMaxIniBytes) m_Unreadable = kIniTooLarge + m_Path.string();
        if (!m_Unreadable.empty()) return;
    }
    std::string content = ReadWholeFile(m_Path);
    // A UTF-8 byte order mark is dropped here and not written back.
    if (content.starts_with("\xEF\xBB\xBF")) content.erase(0, 3);
    std::string section;
    std::istringstream lines(content);
    for (std::string text; std::getline(lines, text);) {
        // CRLF lines lose their CR; UpdateFile ends each line with LF only.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        Line line;
        line.Text = text;
        const std::string_view trimmed = Trim(text);
        const size_t close = trimmed.find(']');
        const size_t equals = trimmed.find('=');
        // A header needs '[' first and a ']' after it; text past the ']' is ignored, so [Main] ;
        // note names Main.
        if (trimmed.starts_with('[') && close != std::string_view::npos) {
            line.LineKind = Line::Kind::Section;
            line.Name = Trim(trimmed.substr(1, close - 1));
            section = line.Name;
        } else if (!trimmed.starts_with(';') && equals != std::string_view::npos && equals > 0) {
            line.LineKind = Line::Kind::Key;
            line.Section = section;
            line.Name = Trim(trimmed.substr(0, equals));
            line.Value = DecodeValue(trimmed.substr(equals + 1));
        }
        m_Lines.push_back(std::move(line));
    }
}

std::optional<size_t> TIniFile::FindLine(std::string_view section, std::string_view key) const {
    for (size_t i = 0; i < m_Lines.size(); ++i) {
        const Line& line = m_Lines[i];
        if (line.LineKind == Line::Kind::Key && SameName(line.Section, section) && SameName(line.Name, key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
    const std::optional<size_t> index = FindLine(section, key);
    if (!index) return std::nullopt;
    return m_Lines[*index].Value;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& fallback) const {
    return Find(section, key).value_or(fallback);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
    const std::optional<std::string> text = Find(section, key);
    if (!text) return fallback;
    // A quoted " 12 " keeps its blanks, which the conversion rejects, so it gives the fallback.
    return TryStrToInt(*text).value_or(fallback);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double fallback) const {
    const std::optional<std::string> found = Find(section, key);
    if (!found || found->empty()) return fallback;
    std::string text = *found;
    // Commas become points, so 1,5 written by WriteFloat under a comma locale reads as 1.5; the
    // whole text must convert, so 1.5x gives the fallback.
    std::replace(text.begin(), text.end(), ',', '.');
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return fallback;
    return value;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    for (const Line& line : m_Lines)
        if (line.LineKind == Line::Kind::Key && SameName(line.Section, section)) keys.push_back(line.Name);
    return keys;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // The key is written as the caller spells it, which may change its case in the file.
    const std::string text = std::string(key) + "=" + EncodeValue(value);
    if (const std::optional<size_t> index = FindLine(section, key)) {
        m_Lines[*index].Text = text;
        m_Lines[*index].Value = DecodeValue(EncodeValue(value));
        return;
    }
    Line added;
    added.LineKind = Line::Kind::Key;
    added.Text = text;
    added.Section = section;
    added.Name = key;
    added.Value = DecodeValue(EncodeValue(value));

    // After the last key of the section, or right after its header; a new section goes last.
    std::optional<size_t> insertAt;
    for (size_t i = 0; i < m_Lines.size(); ++i) {
        const Line& line = m_Lines[i];
        // A header sets the place only if none is set yet; each key of the section moves it past
        // itself. With [A], x=1, [B], [A], y=2 the new key goes after y=2, at index 5.
        if (line.LineKind == Line::Kind::Section && SameName(line.Name, section) && !insertAt) insertAt = i + 1;
        if (line.LineKind == Line::Kind::Key && SameName(line.Section, section)) insertAt = i + 1;
    }
    if (!insertAt) {
        Line header;
        header.LineKind = Line::Kind::Section;
        header.Text.append("[").append(section).append("]");
        header.Name = section;
        m_Lines.push_back(std::move(header));
        insertAt = m_Lines.size();
    }
    m_Lines.insert(m_Lines.begin() + static_cast<std::ptrdiff_t>(*insertAt), std::move(added));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    WriteString(section, key, FormatGeneral15(value));
}

void TIniFile::UpdateFile() {
    if (!m_Unreadable.empty()) FailToWrite(m_Path);
    std::string content;
    for (const Line& line : m_Lines) content += line.Text + "\n";

    // A symbolic link keeps pointing at the file it names: the file is replaced, not the link.
    fs::path target = m_Path;
    std::error_code error;
    if (fs::is_symlink(target, error)) {
        const fs::path resolved = fs::weakly_canonical(target, error);
        if (!error) target = resolved;
    }
    if (IsReadOnly(target)) FailToWrite(m_Path);
    // Errors are dropped here; a folder still missing makes mkstemp fail below.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);

    // mkstemp creates the file under a unique name in place of the X's; being in the same folder,
    // the rename below replaces the file in one step.
    std::string temporary = target.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) FailToWrite(m_Path);
    struct stat status {};
    // The existing file's permission bits carry over instead of mkstemp's owner-only mode.
    if (::stat(target.c_str(), &status) == 0) ::fchmod(fd, status.st_mode & 07777);
    size_t written = 0;
    // A short write continues from where it stopped; a failed one leaves the count short.
    while (written < content.size()) {
        const ssize_t count = ::write(fd, content.data() + written, content.size() - written);
        if (count <= 0) break;
        written += static_cast<size_t>(count);
    }
    // fsync puts the data on disk before the name points at it.
    const bool complete = written == content.size() && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // rename runs only after a complete write and close; any failure removes the temporary.
    if (!complete || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        FailToWrite(m_Path);
    }
}

fs::path ResolveSettingsPath(const std::string& name) {
    const fs::path path(name);
    // settings.ini goes into the configuration folder and conf/settings.ini stays as given; with
    // no configuration folder a bare name stays relative.
    if (path.has_parent_path()) return path;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty()) return path;
    return fs::path(folder.toStdString()) / path;
}

TToolkitSession::TToolkitSession(const fs::path& programPath) {
    const fs::path folder = programPath.parent_path();
    const std::string name = programPath.stem().string();
    // /opt/tool/viewer.bin gives /opt/tool/viewer.ini and /opt/tool/temp_viewer; stem drops only
    // the last extension.
    m_DefaultSettingsPath = folder / (name + ".ini");
    m_WorkFolder = folder / ("temp_" + name);
}

TToolkitSession::~TToolkitSession() {
    // remove_all takes a symbolic link away without following it.
    std::error_code error;
    // symlink_status finds a link even when its target is gone; errors go into error and are
    // dropped.
    if (fs::exists(fs::symlink_status(m_WorkFolder, error))) fs::remove_all(m_WorkFolder, error);
}
