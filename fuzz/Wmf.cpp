// Arbitrary bytes played as a WMF file: the drawing may fail with a clear error, it must never
// crash, hang or take memory the bytes do not hold.

#include "FuzzMetafile.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return fuzz_metafile::Initialize(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_metafile::Play(data, size, fuzz_metafile::Kind::Wmf);
}
