#pragma once
// The option table of a command: one row per option feeds both the parser and the help text.

#include <span>
#include <string>
#include <string_view>
#include <vector>

// One option. Help may run over several lines, separated by '\n'.
struct OptionSpec {
    std::string_view Name;   // "--size", "-o"
    std::string_view Value;  // what the help shows for its value; empty for a switch
    std::string_view Help;
    std::string_view Alias = {};  // a second spelling, such as "-h"

    bool TakesValue() const { return !Value.empty(); }
};

// What was wrong with the arguments, in a few words.
struct UsageError {
    std::string Text;
};

// One argument as parsed: an option of the table with its value, or an operand (Option null).
struct ParsedArgument {
    const OptionSpec* Option = nullptr;
    std::string Value;

    bool Is(std::string_view name) const { return Option && Option->Name == name; }
};

inline constexpr std::string_view kHelpOption = "--help";

// The arguments in their order. A value follows its option as the next argument or after '='
// (--size=2/3); "--" ends the options; "-" alone is an operand when dashIsOperand. Parsing stops
// at --help, which is returned last. Throws UsageError naming the first mistake.
inline std::vector<ParsedArgument> ParseOptions(std::span<const OptionSpec> table, const std::vector<std::string>& args,
                                                bool dashIsOperand) {
    std::vector<ParsedArgument> parsed;
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnd || arg.empty() || arg[0] != '-' || (arg == "-" && dashIsOperand)) {
            parsed.push_back({nullptr, arg});
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        const size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        const std::string_view name = std::string_view(arg).substr(0, equals);
        const OptionSpec* option = nullptr;
        for (const OptionSpec& row : table)
            if (row.Name == name || (!row.Alias.empty() && row.Alias == name)) option = &row;
        if (!option) throw UsageError{"unknown option '" + std::string(name) + "'"};
        if (option->Name == kHelpOption) {
            parsed.push_back({option, {}});
            return parsed;
        }
        if (!option->TakesValue()) {
            if (equals != std::string::npos) throw UsageError{std::string(name) + " takes no value"};
            parsed.push_back({option, {}});
        } else if (equals != std::string::npos) {
            parsed.push_back({option, arg.substr(equals + 1)});
        } else {
            if (i + 1 >= args.size()) throw UsageError{std::string(name) + " needs a value"};
            parsed.push_back({option, args[++i]});
        }
    }
    return parsed;
}

// The "Options:" lines of the help: the option and its value, then its text from the 27th column,
// on a line of its own when the option is too wide to leave room.
inline std::string OptionsHelp(std::span<const OptionSpec> table) {
    constexpr size_t kTextColumn = 26;
    const std::string indent(kTextColumn, ' ');
    std::string text = "Options:\n";
    for (const OptionSpec& row : table) {
        // Appended piece by piece: GCC 12 warns wrongly about overlapping copies in "  " + name.
        std::string head(2, ' ');
        head.append(row.Name);
        if (row.TakesValue()) head.append(1, ' ').append(row.Value);
        text.append(head);
        if (head.size() + 2 > kTextColumn) text.append(1, '\n').append(indent);
        else text.append(kTextColumn - head.size(), ' ');
        for (const char c : row.Help) {
            if (c == '\n') text.append(1, '\n').append(indent);
            else text.push_back(c);
        }
        text.push_back('\n');
    }
    return text;
}
