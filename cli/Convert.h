#pragma once
// `pictamber-cli convert -o OUT.gif [options] PICTURE[,DELAY]...`: the conversion run of the window,
// with the window's design values as defaults (original size, 1000 ms, opaque, clear background,
// no watermarks). `--list FILE` adds the lines of a frame-list file where it stands.

#include <iosfwd>
#include <string>
#include <vector>

// Runs the command on the arguments that follow "convert". Writes the completion text to out and a
// failure's text to err; shows the progress line on standard error when it is a terminal. Returns
// 0 when the file was written, 1 on a failure (nothing written), 2 for a usage error (with the
// command's usage on err), 130 when interrupted.
int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
