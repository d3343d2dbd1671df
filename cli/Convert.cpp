/*
 * Turns the convert command's arguments into a GIF file and maps the outcome to an exit status.
 * RunConvert has ParseArguments read the words into a ConvertCommand, turning any bad word into a
 * UsageError and the usage exit status. It then expands command-line pictures and frame-list
 * files, in their given order, into one list of FrameEntry values. ConvertList gets that list with
 * hooks that show progress on one terminal line and check for Ctrl-C. Qt's messages are silenced
 * and the interrupt handler is installed only after parsing, and both stay in place until
 * RunConvert returns.
 */
#include "cli/Convert.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <new>
#include <ostream>
#include <sstream>
#include <string_view>

#include "app/runs/ConvertRun.h"
#include "cli/ExitStatus.h"
#include "cli/Info.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "gif/Animation.h"
#include "platform/Exceptions.h"
#include "platform/MappedFile.h"

namespace {

// Printed with every usage error and at the head of the help text.
constexpr const char* kConvertSynopsis =
    "Usage: pictamber-cli convert -o OUT.gif [options] PICTURE|VIDEO[,DELAY]...\n";
constexpr const char* kConvertAbout =
    "\n"
    "Turns the pictures, in order, into one looping animated GIF: one frame per picture at the first\n"
    "picture's (scaled) size. A picture's own delay in milliseconds follows a comma after its name. A\n"
    "video gives its frames at its own rate (frames closer than 20 ms merged) with their delays; a\n"
    "delay after its name sets each of its frames.\n"
    "By default each frame gets a palette chosen for it and stores only what changed since the frame\n"
    "before (--colors frame --optimize); the window starts with the 256 halftone colours instead,\n"
    "every frame whole (--colors halftone).\n"
    "\n";
constexpr const char* kConvertNotes =
    "\n"
    "POS is top-left, top, top-right, left, center, right, bottom-left, bottom or bottom-right.\n"
    "Exit status: 0 written, 1 failed (nothing written), 2 usage error.\n";

// Rows for ParseOptions and OptionsHelp. ParseArguments handles every row but --list by name and
// treats any option it does not match as --list, so a new row needs its own branch there.
constexpr OptionSpec kConvertTable[] = {
    {"-o", "OUT.gif", "the file to write; an existing one is replaced only once the new one\nis complete"},
    {"--size", "original|2/3|1/2|1/3|WxH", "the frame size: the first picture's, scaled, or W x H (default original)"},
    {"--delay", "MS", "the delay of pictures without their own, 1 to 655350 (default 1000)"},
    {"--transparency", "none|black|white|corner",
     "the colour made transparent; corner: the bottom-left pixel's (default none)"},
    {"--keep-background", "", "keep the previous frame under the transparent parts"},
    {"--colors", "halftone|frame|shared",
     "the frames' colours: the 256 halftone colours, a palette chosen for\neach frame (default), or one palette "
     "chosen for all frames"},
    {"--dither", "none|floyd-steinberg|stucki|sierra|jarvis|stevenson-arce|burkes",
     "how frame and shared palettes are applied (default none)"},
    {"--optimize", "", "store in each frame only what changed since the one before\n(default with frame and shared colours)"},
    {"--no-optimize", "", "store every frame whole (default with halftone colours)"},
    {"--lossy", "N", "0 to 200: let the coding give pixels near colours for a smaller file;\nabout 20 is light, 80 strong (default 0, lossless)"},
    {"--text", "TEXT", "draw TEXT on every frame"},
    {"--text-position", "POS", "where the text goes (default center)"},
    {"--font", "FACE,PIXELS[,bold][,italic][,underline][,strikeout][,#RRGGBB]",
     "the text's font (default 宋体,13 in black)"},
    {"--mark", "PICTURE", "draw PICTURE on every frame; its white parts show the frame"},
    {"--mark-position", "POS", "where the picture goes (default center)"},
    {"--list", "FILE", "add the lines of a frame-list file here, one PICTURE[,DELAY] a line,\n"
                         "relative pictures found beside the list; - reads standard input"},
    {"--fps", "N", "video frames at N a second instead of the video's own rate\n(0.1 to 100)"},
    {"--start", "SECONDS", "take videos from this moment on (decimals allowed)"},
    {"--end", "SECONDS", "take videos up to this moment"},
    {"--all-frames", "", "every frame of an animated GIF, as a viewer shows it, with its own\ndelay "
                         "(without it a GIF gives its first frame)"},
    {kHelpOption, "", "show this text", "-h"},
};

// Items of the position grid, row by row.
constexpr std::array<std::string_view, 9> kPositions = {"top-left", "top",         "top-right", "left",        "center",
                                                        "right",    "bottom-left", "bottom",    "bottom-right"};

// The upper bound for --delay, narrowed to int so that ParseBounded can take it.
constexpr int kMaxDelayMs = static_cast<int>(kMaxFrameDelayMs);

// Pictures come from the command line or from frame-list files, in the order given.
struct EntrySource {
    // True when Text names a frame-list file ("-" for standard input) rather than a
    // PICTURE[,DELAY] entry.
    bool IsList = false;
    std::string Text;
};

// The parsed command line; when Help is set, parsing stopped at the help option and the other
// fields may be incomplete.
struct ConvertCommand {
    bool Help = false;
    std::string Output;
    FrameOptions Options;
    ColourOptions Colours;
    SourceOptions Clips;
    std::vector<EntrySource> Sources;
};

// A decimal number of seconds or frames a second within low..high: digits with at most one point.
double ParseDecimal(const std::string& text, double low, double high, const std::string& what) {
    const auto fail = [&] {
        char range[64];
        // %g prints the bounds briefly, so --fps reports "0.1 to 100".
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        return UsageError{what + " must be a number from " + range + ", not '" + text + "'"};
    };
    // Only plain decimals pass: "1.5", ".5" and "5." do, but "-1", "1e3", "+2" and "1.2.3" do not.
    // That lets strtod read the whole text without an end pointer, and the 12-character limit
    // keeps the text short.
    const bool digits = !text.empty() && text.size() <= 12 && text != "." &&
                        text.find_first_not_of("0123456789.") == std::string::npos &&
                        std::count(text.begin(), text.end(), '.') <= 1;
    if (!digits) throw fail();
    const double value = std::strtod(text.c_str(), nullptr);
    if (value < low || value > high) throw fail();
    return value;
}

// Decimal digits only, within low..high.
int ParseBounded(const std::string& text, int low, int high, const std::string& what) {
    const auto fail = [&] {
        return UsageError{what + " must be a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not '" + text + "'"};
    };
    // At most nine digits keeps the value below 1,000,000,000, under the int limit, so stoi cannot
    // throw out_of_range; leading zeros pass, and "007" gives 7.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) throw fail();
    const int value = std::stoi(text);
    if (value < low || value > high) throw fail();
    return value;
}

// Returns the index in kPositions, row by row: "top-left" gives 0, "center" 4, "bottom-right" 8.
int ParsePosition(const std::string& text, const char* option) {
    for (size_t i = 0; i < kPositions.size(); ++i)
        if (kPositions[i] == text) return static_cast<int>(i);
    throw UsageError{std::string(option) + " takes top-left, top, top-right, left, center, right, bottom-left, "
                     "bottom or bottom-right, not '" + text + "'"};
}

void ParseSize(const std::string& text, FrameOptions& options) {
    if (text == "original") options.SizeMode = SizeModes::Original;
    else if (text == "2/3") options.SizeMode = SizeModes::TwoThirds;
    else if (text == "1/2") options.SizeMode = SizeModes::Half;
    else if (text == "1/3") options.SizeMode = SizeModes::Third;
    else {
        // Splits at the first lowercase x: "640x480" gives 640 by 480, while "x480" fails on its
        // empty width and "640x480x2" fails because its height holds an x.
        const size_t x = text.find('x');
        if (x == std::string::npos)
            throw UsageError{"--size takes original, 2/3, 1/2, 1/3 or WxH, not '" + text + "'"};
        options.SizeMode = SizeModes::Custom;
        options.CustomWidth = ParseBounded(text.substr(0, x), 1, 1000000, "the width of --size");
        options.CustomHeight = ParseBounded(text.substr(x + 1), 1, 1000000, "the height of --size");
    }
}

ColourMode ParseColours(const std::string& text) {
    // ColourModeFromName gives no value for an unknown name, which becomes the usage error below.
    if (const std::optional<ColourMode> mode = ColourModeFromName(text)) return *mode;
    throw UsageError{"--colors takes halftone, frame or shared, not '" + text + "'"};
}

DitherKind ParseDither(const std::string& text) {
    if (const std::optional<DitherKind> dither = DitherFromName(text)) return *dither;
    throw UsageError{"--dither takes none, floyd-steinberg, stucki, sierra, jarvis, stevenson-arce or burkes, not '" +
                     text + "'"};
}

int ParseTransparency(const std::string& text) {
    if (text == "none") return TransparencyModes::Opaque;
    if (text == "black") return TransparencyModes::Black;
    if (text == "white") return TransparencyModes::White;
    if (text == "corner") return TransparencyModes::Corner;
    throw UsageError{"--transparency takes none, black, white or corner, not '" + text + "'"};
}

// Accepts exactly '#' and six hex digits, so "#FF8000" gives red 255, green 128, blue 0. It
// returns nothing rather than throwing, so ParseFont can try it after the style words.
std::optional<TColor> ParseHexColour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    int rgb[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::string pair(text.substr(1 + 2 * i, 2));
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
        rgb[i] = std::stoi(pair, nullptr, 16);
    }
    return MakeColor(static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2]));
}

// FACE,PIXELS followed by style words and a colour in any order; PIXELS is the character height.
TFont ParseFont(const std::string& text) {
    std::vector<std::string> fields;
    // Splits at every comma and keeps empty fields, so "Arial,12," has an empty third field that
    // fails below; a face name cannot contain a comma.
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (fields.size() < 2 || fields[0].empty())
        throw UsageError{"--font takes FACE,PIXELS[,bold][,italic][,underline][,strikeout][,#RRGGBB], not '" + text +
                         "'"};
    TFont font;
    font.Name = fields[0];
    // The pixel height is stored negated, so "Arial,13" gives -13, which is the character height
    // named above.
    font.Height = -ParseBounded(fields[1], 1, 10000, "the pixel height of --font");
    // Style words are ORed in, so a repeated word does no harm; when several colours are given,
    // the last one wins.
    for (size_t i = 2; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        if (field == "bold") font.Style |= FontStyle::Bold;
        else if (field == "italic") font.Style |= FontStyle::Italic;
        else if (field == "underline") font.Style |= FontStyle::Underline;
        else if (field == "strikeout") font.Style |= FontStyle::StrikeOut;
        else if (const auto colour = ParseHexColour(field)) font.Color = *colour;
        else throw UsageError{"--font: '" + field + "' is neither a style (bold, italic, underline, strikeout) "
                              "nor a colour #RRGGBB"};
    }
    return font;
}

ConvertCommand ParseArguments(const std::vector<std::string>& args) {
    ConvertCommand command;
    // From a command line, the smaller and closer file; the window keeps its halftone start.
    command.Colours.Mode = ColourMode::PerFrame;
    FrameOptions& options = command.Options;
    // These flags are recorded during the loop so that the checks after it hold whatever the order
    // of the options.
    bool textGiven = false, textPositionGiven = false, fontGiven = false;
    bool markGiven = false, markPositionGiven = false;
    // Left empty until given, because their defaults and their checks depend on the final colour
    // mode, which may come later on the line.
    std::optional<DitherKind> dither;
    std::optional<bool> optimize;
    for (const ParsedArgument& arg : ParseOptions(kConvertTable, args, true)) {
        const std::string& value = arg.Value;
        if (!arg.Option) {
            // Words that are not options are pictures, kept in line order among the list files.
            command.Sources.push_back({false, value});
        } else if (arg.Is(kHelpOption)) {
            // Returns at once: later words are not read and the checks after the loop are skipped,
            // so --help works without -o or pictures.
            command.Help = true;
            return command;
        } else if (arg.Is("--keep-background")) {
            options.ClearBackground = false;
        } else if (arg.Is("-o")) {
            if (value.empty()) throw UsageError{"-o needs a file name"};
            command.Output = value;
        } else if (arg.Is("--size")) {
            ParseSize(value, options);
        } else if (arg.Is("--delay")) {
            options.DefaultDelay = ParseBounded(value, 1, kMaxDelayMs, "--delay");
        } else if (arg.Is("--transparency")) {
            options.TransparencyMode = ParseTransparency(value);
        } else if (arg.Is("--text")) {
            textGiven = true;
            options.TextMarkOn = true;
            options.TextMarkText = value;
        } else if (arg.Is("--text-position")) {
            textPositionGiven = true;
            options.TextMarkPosition = ParsePosition(value, "--text-position");
        } else if (arg.Is("--font")) {
            fontGiven = true;
            options.TextMarkFont = ParseFont(value);
        } else if (arg.Is("--mark")) {
            if (value.empty()) throw UsageError{"--mark needs a picture"};
            markGiven = true;
            options.PictureMarkOn = true;
            options.PictureMarkPath = value;
        } else if (arg.Is("--mark-position")) {
            markPositionGiven = true;
            options.PictureMarkPosition = ParsePosition(value, "--mark-position");
        } else if (arg.Is("--colors")) {
            command.Colours.Mode = ParseColours(value);
        } else if (arg.Is("--dither")) {
            dither = ParseDither(value);
        } else if (arg.Is("--fps")) {
            command.Clips.Clip.FramesPerSecond = ParseDecimal(value, 0.1, 100, "--fps");
        } else if (arg.Is("--start")) {
            command.Clips.Clip.StartSeconds = ParseDecimal(value, 0, 1e9, "--start");
        } else if (arg.Is("--end")) {
            command.Clips.Clip.EndSeconds = ParseDecimal(value, 0, 1e9, "--end");
        } else if (arg.Is("--all-frames")) {
            command.Clips.AllFrames = true;
        } else if (arg.Is("--optimize") || arg.Is("--no-optimize")) {
            // Repeating the same flag is accepted; only a mix of the two opposites is an error.
            const bool on = arg.Is("--optimize");
            if (optimize && *optimize != on)
                throw UsageError{"--optimize and --no-optimize exclude each other: give one of them"};
            optimize = on;
        } else if (arg.Is("--lossy")) {
            command.Colours.Lossy = ParseBounded(value, 0, kMaxLossy, "--lossy");
        } else {
            // Every other table option is matched above, so this is --list; its file is read only
            // in RunConvert.
            command.Sources.push_back({true, value});  // --list
        }
    }
    // These checks run after the loop, so every option has been seen whatever its position.
    if (command.Output.empty()) throw UsageError{"no output file: give -o OUT.gif"};
    if (command.Sources.empty()) throw UsageError{"no pictures"};
    if ((textPositionGiven || fontGiven) && !textGiven) throw UsageError{"--text-position and --font need --text"};
    if (markPositionGiven && !markGiven) throw UsageError{"--mark-position needs --mark"};
    // The end is compared with the start as given or with its default; "--start 5 --end 5" is
    // refused.
    if (const ClipOptions& clip = command.Clips.Clip; clip.EndSeconds && *clip.EndSeconds <= clip.StartSeconds)
        throw UsageError{"--end must come after --start"};
    if (command.Colours.Mode == ColourMode::Halftone) {
        // With halftone colours only DitherKind::Nearest passes, and Colours.Dither is left
        // unchanged.
        if (dither && *dither != DitherKind::Nearest)
            throw UsageError{"--dither applies to --colors frame or shared; halftone colours are not dithered"};
    } else {
        command.Colours.Dither = dither.value_or(kDefaultChosenDither);
    }
    // An explicit --optimize or --no-optimize wins; otherwise the colour mode decides.
    command.Colours.Optimize = optimize.value_or(OptimizeByDefault(command.Colours.Mode));
    return command;
}

// An entry of a list file names its picture as seen from the list's folder, so that a list
// travels with its pictures; standard input's entries are seen from the current folder.
FrameEntry BesideList(const std::string& listFolder, std::string line) {
    // The line is never empty here, because ReadListFile skips blank lines. A list "dir/list.txt"
    // with the line "frames/a.png" gives "dir/frames/a.png", while "/x.png" and an empty
    // listFolder leave the line as it is.
    if (listFolder.empty() || line.front() == '/' || line.front() == '\\') return line;
    return listFolder + "/" + line;
}

// A list holds paths: anything far larger is not a list, and standard input may never end.
constexpr size_t kMaxListBytes = size_t{64} << 20;

// The bytes of a frame-list file: a regular file read whole, or standard input read until it ends,
// waiting in short steps so that Ctrl-C stops a silent pipe. Pipes and devices by name would block
// or never end, and are refused.
std::string ReadListBytes(const std::string& path) {
    // "-" reads standard input, which is never closed here.
    int fd = STDIN_FILENO;
    if (path != "-") {
        // Refuses a named pipe or device before opening it. O_NONBLOCK keeps open and read from
        // waiting, and poll does the waiting instead.
        RequireRegularFile(path);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    }
    // There is no owning wrapper, so every way out below calls this by hand; it never closes
    // standard input.
    const auto closeFile = [fd] {
        if (fd != STDIN_FILENO) ::close(fd);
    };
    std::string bytes;
    char chunk[1 << 16];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        // Waits at most 200 ms, so a silent pipe still reaches the interrupt check about five
        // times a second.
        const int waiting = ::poll(&ready, 1, 200);
        try {
            InterruptHandler::Check();
        } catch (...) {
            closeFile();
            throw;
        }
        // A timeout or a signal during poll just starts another round.
        if (waiting == 0 || (waiting < 0 && errno == EINTR)) continue;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // EAGAIN comes from the non-blocking descriptor when no data is ready yet.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            // errno is saved before close, which may change it.
            const int error = errno;
            closeFile();
            throw EFOpenError("Cannot read file \"" + path + "\". " + std::strerror(error));
        }
        // A read of zero is the end of the file or of the pipe.
        if (n == 0) break;
        // The size is checked before appending, so the text never passes 64 MB and a stream that
        // never ends stops with an error.
        if (bytes.size() + static_cast<size_t>(n) > kMaxListBytes) {
            closeFile();
            throw EFOpenError("Cannot read file \"" + path + "\". A frame list holds at most 64 MB");
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    closeFile();
    return bytes;
}

// The lines of a frame-list file; blank lines are skipped, line ends may be CR LF, and a leading
// byte-order mark is dropped.
void ReadListFile(const std::string& path, std::vector<FrameEntry>& entries) {
    // For "list.txt" the parent path is empty too, so its entries stay relative to the current
    // folder, which is the list's own folder.
    const std::string listFolder = path == "-" ? std::string() : std::filesystem::path(path).parent_path().string();
    std::istringstream input(ReadListBytes(path));
    std::string line;
    for (bool first = true; std::getline(input, line); first = false) {
        // The byte-order mark is removed only from the first line.
        if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        // Strips the CR of a CR LF line end after the mark is gone; a lone CR inside a line stays.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line of spaces, tabs or control bytes counts as blank. UTF-8 bytes are above 127 as
        // unsigned char, so a line holding them is always kept.
        if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
            continue;
        // The kept line is not trimmed; its spaces stay part of the entry.
        entries.push_back(BesideList(listFolder, std::move(line)));
    }
}

// One line on a terminal, rewritten for every frame and erased at the end.
class ProgressLine {
public:
    // Enabled only when standard error is a terminal, so a redirected log gets no escape codes.
    explicit ProgressLine(std::ostream& err) : m_Err(err), m_Enabled(isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() {
        // A carriage return and ESC [K erase the last status, but only if one was shown.
        if (m_Shown) m_Err << "\r\x1b[K" << std::flush;
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(const std::string& text) {
        if (!m_Enabled) return;
        // Returns to the start of the line and clears whatever a longer earlier text left to the
        // right.
        m_Err << "\r" << text << "\x1b[K" << std::flush;
        m_Shown = true;
    }

private:
    std::ostream& m_Err;
    bool m_Enabled;
    bool m_Shown = false;
};

// Qt's own diagnostics (font fallbacks, runtime folders) are not the command's output.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Only fatal messages reach standard error; all others are dropped.
    if (type == QtFatalMsg) std::cerr << message.toStdString() << "\n";
}

class QtMessagesSilenced {
public:
    // Keeps the previous handler so that the destructor can restore it when RunConvert returns.
    QtMessagesSilenced() : m_Previous(qInstallMessageHandler(QuietQtMessages)) {}
    ~QtMessagesSilenced() { qInstallMessageHandler(m_Previous); }
    QtMessagesSilenced(const QtMessagesSilenced&) = delete;
    QtMessagesSilenced& operator=(const QtMessagesSilenced&) = delete;

private:
    QtMessageHandler m_Previous;
};

// Fonts need a QGuiApplication; the command never shows a window.
class OffscreenGui {
public:
    // The array and count members are declared before m_Application, so they are initialised
    // before it reads them and live as long as it does, as QGuiApplication requires of argc and
    // argv.
    OffscreenGui() : m_Application(m_Count, m_Arguments) {}

private:
    char m_Name[16] = "pictamber-cli";
    char m_PlatformOption[16] = "-platform";
    char m_Platform[16] = "offscreen";
    int m_Count = 3;
    // The same as starting "pictamber-cli -platform offscreen", so no display is needed.
    char* m_Arguments[4] = {m_Name, m_PlatformOption, m_Platform, nullptr};
    QGuiApplication m_Application;
};

// Writing the GIF to standard output (-o /dev/stdout) leaves no room for the completion text.
bool IsStandardOutput(const std::string& path) {
    // The same device and inode means the same file, so -o /dev/stdout matches. A path that does
    // not exist fails stat and counts as not standard output.
    struct stat file {}, output {};
    return ::stat(path.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 && file.st_dev == output.st_dev &&
           file.st_ino == output.st_ino;
}

}  // namespace

int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ConvertCommand command;
    try {
        // Only usage errors are caught here; nothing has been read or written yet.
        command = ParseArguments(args);
    } catch (const UsageError& usage) {
        err << "pictamber-cli convert: " << usage.Text << "\n" << kConvertSynopsis
            << "Run 'pictamber-cli convert --help' for the options.\n";
        return kExitUsage;
    }
    if (command.Help) {
        out << kConvertSynopsis << kConvertAbout << OptionsHelp(kConvertTable) << kConvertNotes;
        // Help is a success, with the same status as a written file.
        return kExitLoaded;
    }

    // Both objects cover list reading and the conversion until the function returns.
    const QtMessagesSilenced quiet;
    const InterruptHandler interrupts;
    try {
        std::vector<FrameEntry> entries;
        // Lists are expanded where they stand, so "a.png --list l.txt b.png" keeps a, then the
        // list's lines, then b.
        for (const EntrySource& source : command.Sources) {
            if (source.IsList) ReadListFile(source.Text, entries);
            else entries.push_back(source.Text);
        }
        // The window skips a watermark file that has gone; named on a command line, it is a mistake.
        const FrameOptions& options = command.Options;
        std::error_code error;
        // The error_code overload turns a failed check into false rather than an exception, so the
        // message below covers it.
        if (options.PictureMarkOn && !std::filesystem::is_regular_file(options.PictureMarkPath, error))
            throw Exception("No watermark picture at \"" + options.PictureMarkPath + "\"");

        // Text marks and the text of metafiles need fonts, and any picture may be a metafile.
        std::optional<OffscreenGui> gui;
        // An existing application is reused; one created here lasts until the end of the try
        // block.
        if (!QGuiApplication::instance()) gui.emplace();

        ProgressLine progress(err);
        ConvertHooks hooks;
        // Each call returns a copy of the parsed options.
        hooks.ReadOptions = [&] { return options; };
        hooks.SetStatus = [&](const std::string& text) { progress.Show(text); };
        // Both hooks check for Ctrl-C, so an interrupt throws EAbort out of ConvertList, including
        // just before the output is committed.
        hooks.ProcessMessages = InterruptHandler::Check;
        hooks.BeforeCommit = InterruptHandler::Check;
        ConvertList(entries, command.Output, hooks, command.Colours, command.Clips);
    } catch (const EAbort&) {
        err << "pictamber-cli convert: interrupted; nothing written\n";
        return InterruptHandler::ExitStatus();
    } catch (const std::bad_alloc&) {
        err << EOutOfMemory().Message() << "\n";
        return kExitFailed;
    } catch (const std::exception& failure) {
        err << failure.what() << "\n";
        return kExitFailed;
    }
    // The completion text is skipped when the GIF goes to standard output, so it does not mix with
    // the file's bytes.
    if (!IsStandardOutput(command.Output)) out << ConvertDoneStatusText(command.Output) << "\n";
    return kExitLoaded;
}
