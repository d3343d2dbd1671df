#pragma once
// Private to the toolkit: the triangle-filter resampler over raw 24-bit rows, behind Resample and
// ResizeToFit. Its arithmetic is fixed in Resampler.cpp.

#include <cstddef>
#include <cstdint>

namespace resampler {

// Best picks the vector kernel the processor supports; Portable is the plain C++ kernel, kept
// selectable so that tests can show both give the same bytes.
enum class Kernel { Best, Portable };

// Resamples width x height rows (sourceStride bytes apart) to targetWidth x targetHeight rows
// written from target on, targetStride bytes apart. Source and target must not overlap. Large
// pictures are shared out among two threads.
void ResampleBgr(const uint8_t* source, size_t sourceStride, int width, int height, uint8_t* target,
                 size_t targetStride, int targetWidth, int targetHeight, Kernel kernel = Kernel::Best);

}  // namespace resampler
