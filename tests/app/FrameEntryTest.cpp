// Reading frame-list lines: path rules, delays, and the text-to-integer conversion.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/runs/FrameEntry.h"
#include "platform/Exceptions.h"

namespace {

// Passed to every parse as the fallback delay, so a case whose line has no delay expects this
// value back.
constexpr int kDefaultDelay = 1000;

struct ParseCase {
    const char* name;
    std::string line;
    std::string path;
    int delayMs;
};

// The table fixes which text after a comma becomes the delay and which stays in the name. For
// example, "/pics/a.png,250,3" keeps "250" in the path and takes 3, while "/pics/shot,20.png"
// keeps the whole line as the path.
const ParseCase kParseCases[] = {
    {"OwnDelay", "C:/pics/a.png,250", "C:/pics/a.png", 250},
    {"BackslashesBecomeSlashes", "C:\\pics\\a.png,250", "C:/pics/a.png", 250},
    {"NoDelayTakesTheDefault", "C:/pics/a.png", "C:/pics/a.png", kDefaultDelay},
    {"CommaInAFolderStaysInThePath", "C:/my,dir/a.png", "C:/my,dir/a.png", kDefaultDelay},
    {"CommaInAFolderAndADelay", "/home/x,y/a.png,40", "/home/x,y/a.png", 40},
    {"SpacesAroundTheNameGoBeforeTheComma", "C:/pics/ a.png,300", "C:/pics/a.png", 300},
    {"SpaceBeforeTheCommaStaysInThePath", "C:/pics/a.png ,300", "C:/pics/a.png ", 300},
    {"ControlCharactersAreTrimmed", "/pics/\ta.png\r", "/pics/a.png", kDefaultDelay},
    {"TrailingSpacesAfterTheDelay", "/pics/a.png,250  ", "/pics/a.png", 250},
    {"LeadingSpacesOfTheDelay", "/pics/a.png,  250", "/pics/a.png", 250},
    {"BareName", "a.png", "a.png", kDefaultDelay},
    {"ColonIsAnOrdinaryCharacter", "C:a.png", "C:a.png", kDefaultDelay},
    {"HexadecimalDelay", "/pics/a.png,$FA", "/pics/a.png", 250},
    {"NegativeDelay", "/pics/a.png,-5", "/pics/a.png", -5},
    {"Utf8Names", "/home/u/图片/猫 1.png,40", "/home/u/图片/猫 1.png", 40},
    {"FolderOnly", "/pics/", "/pics/", kDefaultDelay},
    {"Empty", "", "", kDefaultDelay},
    // A comma that is not followed by a delay belongs to the file name.
    {"CommaInTheName", "/pics/a,b.png", "/pics/a,b.png", kDefaultDelay},
    {"CommaAndSpaceInTheName", "/pics/holiday, day 1.tif", "/pics/holiday, day 1.tif", kDefaultDelay},
    {"CommaInTheNameAndADelay", "/pics/holiday, day 1.tif,250", "/pics/holiday, day 1.tif", 250},
    {"NameWithoutExtensionAndComma", "/pics/draft, v2", "/pics/draft, v2", kDefaultDelay},
    {"OnlyTheLastCommaTakesADelay", "/pics/a.png,250,3", "/pics/a.png,250", 3},
    {"DigitsBeforeTheExtension", "/pics/shot,20.png", "/pics/shot,20.png", kDefaultDelay},
};

// With this, gtest prints a failing case as its raw line instead of the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.line; }

class ParseFrameEntryTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseFrameEntryTest, GivesPathAndDelay) {
    const ParseCase& c = GetParam();
    // Path and delay are compared together, so a wrong split shows both fields in one failure.
    EXPECT_EQ(ParseFrameEntry(c.line, kDefaultDelay), (ParsedFrameEntry{c.path, c.delayMs}));
}

// Each case's name becomes the test's name, so names must stay unique and must be valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Lines, ParseFrameEntryTest, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadDelayCase {
    std::string line;
    std::string message;
};

// Each message quotes the delay text as the parser sees it. Whitespace-only delays are reported as
// '', while the space inside " 2 5" is kept.
const BadDelayCase kBadDelayCases[] = {
    {"/pics/a.png,", "'' is not a valid integer value"},
    {"/pics/a.png,   ", "'' is not a valid integer value"},
    {"/pics/a,", "'' is not a valid integer value"},
    {"/pics/a.png,25ms", "'25ms' is not a valid integer value"},
    {"/pics/a.png,abc", "'abc' is not a valid integer value"},
    {"/pics/a.png, 2 5", "' 2 5' is not a valid integer value"},
};

// Only EConvertError is caught, so any other exception type fails the test rather than passing it.
TEST(ParseFrameEntry, DelayThatIsNotAnIntegerFails) {
    for (const BadDelayCase& c : kBadDelayCases) {
        try {
            ParseFrameEntry(c.line, kDefaultDelay);
            // Reached only when the parse returned normally.
            ADD_FAILURE() << c.line << " parsed";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.line;
        }
    }
}

// Tracing the cases above, the first parse gives "C:/pics/a.png " with a trailing space. Appending
// ",70" and parsing again must give the same path with delay 70.
TEST(ParseFrameEntry, ReparsingAParsedEntryChangesNothing) {
    // The delay commands write the parsed path back; a second parse must keep it.
    const ParsedFrameEntry once = ParseFrameEntry("C:\\pics\\ a.png ,300", kDefaultDelay);
    EXPECT_EQ(ParseFrameEntry(once.Path + ",70", kDefaultDelay), (ParsedFrameEntry{once.Path, 70}));
}

struct IntegerCase {
    const char* text;
    int32_t value;
};

// The minimum is written as -2147483647 - 1 because 2147483648 does not fit in int. The
// hexadecimal rows show that hex text may set the sign bit, so "$FFFFFFFF" reads as -1.
const IntegerCase kIntegers[] = {
    {"0", 0},           {"42", 42},         {"+42", 42},       {"-42", -42},
    {"   7", 7},        {"0010", 10},       {"$ff", 255},      {"xFF", 255},
    {"X10", 16},        {"0x1f", 31},       {"0X1F", 31},      {"-$10", -16},
    {"2147483647", 2147483647},             {"-2147483648", -2147483647 - 1},
    {"$7FFFFFFF", 2147483647},             {"$FFFFFFFF", -1},  // hexadecimal fills 32 bits and wraps
    {"$80000000", -2147483647 - 1},
};

// Leading spaces are accepted ("   7" appears above), but trailing spaces, tabs, a full-width
// digit, and values just outside the 32-bit range or past eight hex digits are refused.
const char* const kNotIntegers[] = {
    "", " ", "7 ", "\t7", "+", "-", "--1", "- 1", "1e3", "12a", "0x", "$", "0x-1",
    "2147483648", "-2147483649", "$100000000", "99999999999999999999", "３",
};

TEST(StrToInt, ReadsDecimalAndHexadecimal) {
    for (const IntegerCase& c : kIntegers) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

// Every refused text, the empty one included, must give the same message form with the text quoted
// as given.
TEST(StrToInt, RefusesEverythingElseWithTheText) {
    for (const char* text : kNotIntegers) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "'" << text << "' converted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

}  // namespace
