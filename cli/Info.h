#pragma once
// `pictamber-cli info [--json] GIF`: what a GIF file holds, as the codec reads it.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"

// Runs the command on the arguments that follow "info". Writes the report to out and the failure's
// text to err; returns one of the exit statuses above (kExitUsage after naming the mistake on err,
// with nothing on out).
int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

class TGIFSubImage;

// The 64-bit FNV-1a hash of a frame's indices, rows top first, as 16 lower-case hexadecimal
// digits; that of no bytes for a frame without pixels. A frame whose data ended early hashes the
// indices it holds in the order they came, then its fill index and the count of pixels that take
// it (32 bits, little-endian).
std::string IndexHash(const TGIFSubImage& frame);
// text as a JSON string literal, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);
