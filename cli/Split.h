#pragma once
// `pictamber-cli split [--format bmp|jpg|png] [--canvas] [--transparent-white] GIF FOLDER`: the
// decomposition run of the "gif分解" tab. --canvas places the frames after the first on the first
// frame's canvas ("原图" unchecked); --transparent-white makes white transparent in PNG files. The
// folder gets a final "/" when it lacks one.

#include <iosfwd>
#include <string>
#include <vector>

// Runs the command on the arguments that follow "split". Writes the completion text to out and a
// failure's text to err. Returns 0 when every picture and the log were written, 1 on a failure,
// 2 for a usage error (with the command's usage line on err).
int RunSplit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
