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
class TGIFImage;
// Reads data sub-blocks up to the zero-length one (or the end of the stream) into lines: one line
// per sub-block, cut at its first zero byte. Lines count against document's share for extensions
// when there is one; false when lines beyond that share were passed over.
bool ReadLines(TStream& stream, std::vector<std::string>& lines, TGIFImage* document = nullptr);
