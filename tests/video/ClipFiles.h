#pragma once
// Small clips made by the ffmpeg program for the tests: its test pattern at a given size, rate and
// length, in a given container and codec.

#include <cstdlib>
#include <string>

namespace test_files {

// Writes path; false when ffmpeg failed. codec is an ffmpeg encoder name ("mpeg4", "ffv1", ...).
inline bool MakeClip(const std::string& path, int width, int height, double fps, double seconds,
                     const std::string& codec = "mpeg4", const std::string& source = "testsrc") {
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i " + source + "=size=" + std::to_string(width) +
                                "x" + std::to_string(height) + ":rate=" + std::to_string(fps) + " -t " +
                                std::to_string(seconds) + " -c:v " + codec + " -pix_fmt " +
                                (codec == "ffv1" ? "bgr0" : "yuv420p") + " '" + path + "'";
    return std::system(command.c_str()) == 0;
}

// A file of sound alone.
inline bool MakeSound(const std::string& path, double seconds) {
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440 -t " +
                                std::to_string(seconds) + " '" + path + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace test_files
