#pragma once
// Helpers shared by the block readers of the GIF codec.

#include <cstdint>
#include <string>
#include <vector>

class TStream;

// Builds each frame's bitmap right after the frame is read. Off, and nothing switches it on.
// FIXME: consult it in the frame reader once frames can be rendered.
inline constexpr bool RenderOnLoad = false;

// Reads exactly count bytes; GIFException "Premature end of data" when fewer arrive.
void ReadExact(TStream& stream, void* buffer, int64_t count);
// The next byte, or -1 at the end of the stream.
int ReadByte(TStream& stream);
// Moves the stream one byte back, onto the byte just read.
void StepBack(TStream& stream);
// Reads data sub-blocks up to the zero-length one (or the end of the stream) into lines: one line
// per sub-block, cut at its first zero byte.
void ReadLines(TStream& stream, std::vector<std::string>& lines);
