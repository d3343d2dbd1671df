/*
 * Exercises the settings layer: integer parsing, the INI reader and writer, locale-aware float
 * formatting, the text form of fonts, reversible text scrambling, and the session that owns a work
 * folder beside the program. Each INI test gets a fresh TempDir through the IniFileTest fixture
 * and writes raw file text. It then constructs a TIniFile to read that text and calls UpdateFile
 * to flush writes before reading the bytes back. Failures are checked through exception messages
 * that carry the file path.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PictureFiles.h"
#include "toolkit/Settings.h"

using namespace test_files;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the exact line endings and byte order mark the tests write.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads raw bytes so written files compare exactly, line endings included.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

struct IntCase {
    const char* text;
    std::optional<int32_t> value;
};
// Leading spaces are allowed, but trailing spaces, tabs and a space after the sign are not. Hex
// takes a $, x, X or 0x prefix after any sign. Hex up to 32 bits wraps into the signed range, so
// $FFFFFFF3 is −13, and extra leading zeros are fine, while $100000000 overflows. Decimal past the
// int32 range fails rather than wrapping, and an empty optional marks rejection.
const IntCase kIntCases[] = {
    {"250", 250},        {"  250", 250},         {"+7", 7},           {"-7", -7},
    {"$FF", 255},        {"x10", 16},            {"X10", 16},         {"0x1f", 31},
    {"0X1F", 31},        {"-$10", -16},          {"$FFFFFFF3", -13},  {"$00000000FF", 255},
    {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"007", 7},
    {"2147483648", {}},  {"$100000000", {}},     {"250 ", {}},        {"", {}},
    {"-", {}},           {"$", {}},              {"0x", {}},          {"12a", {}},
    {"\t5", {}},         {"- 5", {}},            {"$-5", {}},         {"1.5", {}},
};

TEST(TryStrToIntTest, ReadsThePlatformForms) {
    for (const IntCase& c : kIntCases) EXPECT_EQ(TryStrToInt(c.text), c.value) << "'" << c.text << "'";
}

class IniFileTest : public testing::Test {
protected:
    // Builds a path inside this test's own temporary folder.
    std::string File(const char* name) const { return m_Dir.File(name); }
    TempDir m_Dir;
};

TEST_F(IniFileTest, ReadsNamesWithoutCaseFirstDuplicateAndStrayLines) {
    // The file starts with a UTF-8 byte order mark and uses CRLF endings, and both must be
    // skipped. Lines before the first section, lines without '=', a line with an empty key and ';'
    // comment lines are all passed over.
    WriteText(File("a.ini"), "\xEF\xBB\xBF"
                             "stray line before any section\r\n"
                             "[Form1]\r\n"
                             "; a comment=not a key\r\n"
                             "  Cbb1 =  3  \r\n"
                             "cbb1=4\r\n"
                             "garbage without equals\r\n"
                             "=no key\r\n"
                             "e2=\"  padded  \"\r\n"
                             "[WORD]\r\n"
                             "font=abc=def\r\n");
    const TIniFile ini(File("a.ini"));
    // Section and key names match without case, and the first of two duplicates wins, so "Cbb1 =
    // 3" beats "cbb1=4". Spaces around the name and value are trimmed.
    EXPECT_EQ(ini.ReadInteger("form1", "CBB1", -9), 3);
    // Surrounding double quotes are removed after trimming, and the spaces inside them are kept.
    EXPECT_EQ(ini.ReadString("Form1", "e2", ""), "  padded  ");
    // Only the first '=' splits key from value.
    EXPECT_EQ(ini.ReadString("word", "FONT", ""), "abc=def");
    // ReadSection lists keys in file order as written, duplicates included.
    EXPECT_EQ(ini.ReadSection("form1"), (std::vector<std::string>{"Cbb1", "cbb1", "e2"}));
    EXPECT_FALSE(ini.Find("Form1", "comment"));
    // A key is found only in its own section.
    EXPECT_FALSE(ini.Find("word", "cbb1"));
}

TEST_F(IniFileTest, ValuesThatAreNoNumbersGiveTheFallback) {
    // LF-only line endings are read as well as CRLF.
    WriteText(File("a.ini"), "[s]\nint=12x\nhex=$10\nbool=2\nzero=0\nfloat=43,5\npoint=43.5\nbad=4.5.6\nempty=\n");
    const TIniFile ini(File("a.ini"));
    // The whole value must parse, so "12x" gives the fallback rather than 12. "$10" uses the same
    // hex forms as TryStrToInt.
    EXPECT_EQ(ini.ReadInteger("s", "int", 7), 7);
    EXPECT_EQ(ini.ReadInteger("s", "hex", 7), 16);
    EXPECT_EQ(ini.ReadInteger("s", "missing", 7), 7);
    // Booleans go through the integer parser: any non-zero number is true, 0 is false, and a
    // non-number gives the fallback.
    EXPECT_TRUE(ini.ReadBool("s", "bool", false));
    EXPECT_FALSE(ini.ReadBool("s", "zero", true));
    EXPECT_TRUE(ini.ReadBool("s", "int", true));
    // Both ',' and '.' are taken as the decimal separator. A second separator or an empty value
    // gives the fallback.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "float", 1), 43.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "point", 1), 43.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "bad", 1), 1);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "empty", 1), 1);
    // An empty value present in the file comes back as the empty string, not the fallback.
    EXPECT_EQ(ini.ReadString("s", "empty", "x"), "");
}

TEST_F(IniFileTest, WritingKeepsOtherLinesInPlaceAndAppendsToTheSection) {
    WriteText(File("a.ini"), "; top\n[Other]\nkeep=1\n\n[Form1]\nCBB1=4\nmine=x\n\n[Tail]\nz=9\n");
    TIniFile ini(File("a.ini"));
    // Writing an existing key rewrites its line in place, taking the case of the new key name. A
    // new key goes after the section's last key, before its blank line. A new section is appended
    // at the end of the file with no blank line before it, and every other line stays as it was.
    ini.WriteInteger("form1", "cbb1", 2);
    ini.WriteString("Form1", "e2", "320");
    ini.WriteString("word", "font", "F");
    ini.UpdateFile();
    EXPECT_EQ(ReadText(File("a.ini")),
              "; top\n[Other]\nkeep=1\n\n[Form1]\ncbb1=2\nmine=x\ne2=320\n\n[Tail]\nz=9\n[word]\nfont=F\n");
}

TEST_F(IniFileTest, TextsComeBackAsWritten) {
    // Leading and trailing spaces, quotes, non-ASCII text, '=' and ';' must all come back
    // unchanged after a write and a fresh read.
    const std::string texts[] = {"  lead", "trail  ", "\"quoted\"", "中文 text", "a=b;c", ""};
    {
        TIniFile ini(File("a.ini"));
        for (size_t i = 0; i < std::size(texts); ++i) ini.WriteString("s", "k" + std::to_string(i), texts[i]);
        // A line break cannot live inside a line-based value, so it comes back as a space.
        ini.WriteString("s", "broken", "two\nlines");
        ini.UpdateFile();
    }
    const TIniFile ini(File("a.ini"));
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(ini.ReadString("s", "k" + std::to_string(i), "?"), texts[i]);
    EXPECT_EQ(ini.ReadString("s", "broken", "?"), "two lines");
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndItsFolderIsMadeOnWrite) {
    // The folder chain does not exist yet: reading yields nothing, and UpdateFile creates the
    // folders.
    const std::string path = File("sub/dir/Pictamber.ini");
    TIniFile ini(path);
    EXPECT_TRUE(ini.ReadSection("Form1").empty());
    ini.WriteBool("Form1", "chk1", true);
    ini.UpdateFile();
    EXPECT_EQ(ReadText(path), "[Form1]\nchk1=1\n");
    // Exactly one entry in the folder means no temporary or backup file is left beside the written
    // one.
    EXPECT_EQ(std::distance(fs::directory_iterator(File("sub/dir")), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, ReadOnlyFileFailsWithItsPathAndStaysUnchanged) {
    const std::string path = File("Pictamber.ini");
    WriteText(path, "[Form1]\ncbb1=1\n");
    ::chmod(path.c_str(), 0444);
    TIniFile ini(path);
    ini.WriteInteger("Form1", "cbb1", 3);
    try {
        ini.UpdateFile();
        FAIL() << "no failure";
    } catch (const EIniFileException& error) {
        EXPECT_EQ(error.Message(), "Unable to write to " + path);
    }
    EXPECT_EQ(ReadText(path), "[Form1]\ncbb1=1\n");
    // The failure leaves both the file's bytes and the folder's contents as they were, so nothing
    // half-written remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Dir.Path()), fs::directory_iterator()), 1);
}

// What is no settings file is passed over at once, read as empty, named, and left alone: a pipe
// without a writer would block the start; a folder; a file far too large to be settings.
TEST_F(IniFileTest, WhatIsNoSettingsFileReadsEmptyAndIsLeftAlone) {
    const std::string pipe = File("pipe.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(File("folder.ini"));
    const std::string large = File("large.ini");
    // Fifteen bytes of a valid section are followed by 5 MiB of ';', which is refused as too
    // large.
    WriteText(large, "[Form1]\ncbb1=1\n" + std::string(5 << 20, ';'));
    const std::pair<std::string, std::string> cases[] = {
        {pipe, "设置文件不是普通文件,已使用默认设置!" + pipe},
        {File("folder.ini"), "设置文件不是普通文件,已使用默认设置!" + File("folder.ini")},
        {large, "设置文件过大,已使用默认设置!" + large},
    };
    for (const auto& [path, reason] : cases) {
        TIniFile ini(path);
        // Unreadable() holds the reason followed by the path. Reads then give fallbacks, and
        // UpdateFile throws instead of touching the file.
        EXPECT_EQ(ini.Unreadable(), reason);
        EXPECT_EQ(ini.ReadInteger("Form1", "cbb1", 7), 7);
        ini.WriteInteger("Form1", "cbb1", 3);
        EXPECT_THROW(ini.UpdateFile(), EIniFileException) << path;
    }
    EXPECT_EQ(fs::file_size(large), 15u + (5u << 20)) << "the large file stays as it was";
    EXPECT_TRUE(fs::is_fifo(pipe));
    // A missing file is not unreadable; it just reads empty, so the reason is the empty string.
    EXPECT_EQ(TIniFile(File("missing.ini")).Unreadable(), "");
}

TEST_F(IniFileTest, ASymbolicLinkKeepsPointingAtTheFile) {
    WriteText(File("real.ini"), "[a]\nb=1\n");
    // The write follows the link: it lands in the target, the link is not replaced by a regular
    // file, and the target keeps its 0640 permissions.
    fs::create_symlink(File("real.ini"), File("link.ini"));
    ::chmod(File("real.ini").c_str(), 0640);
    TIniFile ini(File("link.ini"));
    ini.WriteInteger("a", "b", 2);
    ini.UpdateFile();
    EXPECT_TRUE(fs::is_symlink(File("link.ini")));
    EXPECT_EQ(ReadText(File("real.ini")), "[a]\nb=2\n");
    EXPECT_EQ(fs::status(File("real.ini")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(FormatGeneral15Test, ShortestFormWithTheLocaleSeparator) {
    // The C locale is set first so the expected '.' does not depend on the machine, and it is
    // restored at the end for later tests.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FormatGeneral15(100), "100");
    // Results have at most 15 significant digits with trailing zeros dropped; 400/3 gives
    // 133.333333333333.
    EXPECT_EQ(FormatGeneral15(400.0 / 3), "133.333333333333");
    EXPECT_EQ(FormatGeneral15(100.0 * 97 / 223), "43.4977578475336");
    EXPECT_EQ(FormatGeneral15(0.5), "0.5");
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(FormatGeneral15(0.5), "0,5");
    // No digit grouping is added even under German, so 2500 stays 2500.
    EXPECT_EQ(FormatGeneral15(2500), "2500");
    QLocale::setDefault(QLocale::c());
}

TEST(FontTextTest, WritesTheFieldsInOrder) {
    TFont font;
    font.Name = "宋体";
    font.Height = -13;
    // The size comes from the height: 13 x 72 / 96 = 9.75, which rounds to 10.
    EXPECT_EQ(font.Size(), 10);
    // The text is fixed-width hex fields in order: colour 8, height 8, point size 4, pixels per
    // inch 4, pitch 1, charset 2, style 1 and name length 4, then the name. The length counts
    // UTF-8 bytes, giving 6 for this two-character name. Negative heights are written as 32-bit
    // two's complement, so −13 becomes FFFFFFF3.
    EXPECT_EQ(FontToText(font), "00000000FFFFFFF3000A006000100006宋体");

    font.Name = "Noto Sans";
    font.Color = 0x0000FF;
    font.Height = -24;
    font.Pitch = TFontPitch::Fixed;
    font.Charset = 134;
    font.Style = FontStyle::Bold | FontStyle::Underline;
    // Height −24 gives size 24 x 72 / 96 = 18, hex 0012. Charset 134 is hex 86, and Bold with
    // Underline writes style 5.
    EXPECT_EQ(FontToText(font), "000000FF" "FFFFFFE8" "0012" "0060" "2" "86" "5" "0009" "Noto Sans");
}

TEST(FontTextTest, FontsComeBackFromTheirText) {
    TFont a;
    TFont b;
    b.Name = "WenQuanYi Zen Hei";
    b.Color = 0x123456;
    b.Height = -32;
    b.Style = FontStyle::Italic | FontStyle::StrikeOut;
    b.Pitch = TFontPitch::Variable;
    TFont c;
    // A negative colour value must survive the 8-digit hex field unchanged.
    c.Color = -2147483640;  // a system colour
    c.Name = "文泉驿正黑";
    for (const TFont& font : {a, b, c}) {
        TFont read;
        // The name is set to something else first, so the check shows TextToFont replaces it.
        read.Name = "other";
        TextToFont(FontToText(font), read);
        EXPECT_EQ(read, font) << FontToText(font);
    }
}

TEST(FontTextTest, SizeWinsOverHeight) {
    TFont font;
    // When size and height disagree, the size wins and the height is recomputed at 96 pixels per
    // inch: 20 x 96 / 72 = 26.67, rounded to 27 and stored as −27.
    TextToFont("00000000" "FFFFFFF0" "0014" "0060" "0" "00" "0" "0004" "Mono", font);  // height -16, size 20
    EXPECT_EQ(font.Height, -27);
    EXPECT_EQ(font.Size(), 20);
    EXPECT_EQ(font.Name, "Mono");
}

TEST(FontTextTest, ShortTextsChangeNothing) {
    // The fixed fields take 8+8+4+4+1+2+1+4 = 32 characters. Prefixes of 0, 10 or exactly 32
    // characters therefore lack the name and leave the font at its defaults.
    const std::string sound = FontToText(TFont{.Name = "Mono", .Color = 255});
    for (const size_t length : {size_t{0}, size_t{10}, size_t{32}}) {
        TFont font;
        TextToFont(sound.substr(0, length), font);
        EXPECT_EQ(font, TFont{}) << length;
    }
}

TEST(FontTextTest, DamagedFieldFailsAndLeavesTheFont) {
    TFont font;
    try {
        TextToFont("000000FF" "FFFFFFE8" "001G" "0060" "0" "01" "0" "0004" "Mono", font);
        FAIL() << "no failure";
    } catch (const EConvertError& error) {
        // Hex fields are parsed with a '$' prefix, which shows in the message. The font stays at
        // its defaults, with nothing taken over from the fields read before the bad one.
        EXPECT_EQ(error.Message(), "'$001G' is not a valid integer value");
    }
    EXPECT_EQ(font, TFont{});
}

TEST(FontTextTest, ImpossibleValuesAreIgnored) {
    // Each text is well formed but carries one value the font cannot hold. The whole text is then
    // ignored without an exception, unlike a non-hex digit.
    const char* texts[] = {
        "000000FF" "FFFFFFE8" "000A" "0000" "0" "01" "0" "0004" "Mono",  // no pixels per inch
        "000000FF" "FFFFFFE8" "FFFF" "0060" "0" "01" "0" "0004" "Mono",  // 65535 points
        "000000FF" "FFFFFFE8" "000A" "0060" "3" "01" "0" "0004" "Mono",  // pitch 3
        "000000FF" "FFFFFFE8" "000A" "0060" "0" "01" "0" "0000" "Mono",  // no face name
    };
    for (const char* text : texts) {
        TFont font;
        TextToFont(text, font);
        EXPECT_EQ(font, TFont{}) << text;
    }
}

TEST(ScrambleTest, XorsWithTheKeyDigitsCyclically) {
    // "2,ab": '2'^1 '3', ','^2 '.', 'a'^3 'b', 'b'^4 'f'
    EXPECT_EQ(ScrambleText("ab", "1234567890123456"), "31323334353637383930313233343536" "332E6266");
    EXPECT_EQ(UnscrambleText("31323334353637383930313233343536332E6266"), "ab");
}

TEST(ScrambleTest, RandomKeysRoundTrip) {
    const std::string texts[] = {"", "secret", "中文,with,commas", std::string(40, 'x')};
    for (const std::string& text : texts) {
        // A random key is used when none is given. The size rule of 32 + 2 x (length digits +
        // comma + text) holds whatever key is drawn.
        const std::string scrambled = ScrambleText(text);
        EXPECT_EQ(scrambled.size(), 32 + 2 * (std::to_string(text.size()).size() + 1 + text.size()));
        EXPECT_EQ(UnscrambleText(scrambled), text);
    }
}

TEST(ScrambleTest, DamagedFormsGiveNothing) {
    const std::string sound = ScrambleText("secret", "9876543210987654");
    // Each damaged form yields an empty result rather than wrong text. The forms are an empty or
    // plain text, an odd length, text shorter than the key, a length that no longer matches, an
    // altered first key digit, and non-hex characters in the body.
    const std::string damaged[] = {
        "", "plain text", sound.substr(0, sound.size() - 1), sound.substr(0, 30),
        sound.substr(0, sound.size() - 2),               // one byte short of its length
        "4" + sound.substr(1), sound.substr(0, 40) + "ZZ" + sound.substr(42),
    };
    for (const std::string& text : damaged) EXPECT_FALSE(UnscrambleText(text)) << text;
}

TEST(ToolkitSessionTest, RemovesTheWorkFolderBesideTheProgram) {
    TempDir dir;
    const fs::path program = fs::path(dir.Path()) / "pictamber";
    fs::create_directories(fs::path(dir.Path()) / "temp_pictamber" / "deep");
    WriteText(dir.File("temp_pictamber/deep/f.bin"), "x");
    WriteText(dir.File("keep.txt"), "x");
    {
        // The session takes the program path. Settings sit beside it as the name plus ".ini", and
        // the work folder is "temp_" plus the name.
        const TToolkitSession session(program);
        EXPECT_EQ(session.DefaultSettingsPath(), fs::path(dir.Path()) / "pictamber.ini");
        EXPECT_EQ(session.WorkFolder(), fs::path(dir.Path()) / "temp_pictamber");
    }
    // Destroying the session deletes the work folder with its nested content and keeps other files
    // in the program folder.
    EXPECT_FALSE(fs::exists(dir.File("temp_pictamber")));
    EXPECT_TRUE(fs::exists(dir.File("keep.txt")));
    { const TToolkitSession session(program); }  // nothing to remove
}

TEST(ToolkitSessionTest, AWorkFolderLinkGoesWithoutItsTarget) {
    TempDir dir;
    fs::create_directory(dir.File("elsewhere"));
    WriteText(dir.File("elsewhere/f.txt"), "x");
    // Here the work folder is a link to another folder.
    fs::create_directory_symlink(dir.File("elsewhere"), dir.File("temp_app"));
    { const TToolkitSession session(fs::path(dir.Path()) / "app"); }
    // symlink_status checks the link itself: the link must be gone, while the folder it pointed to
    // and its file remain.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("temp_app"))));
    EXPECT_TRUE(fs::exists(dir.File("elsewhere/f.txt")));
}

}  // namespace
