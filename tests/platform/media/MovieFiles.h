#pragma once

#include <string>

// Movies written by the tests themselves with the codec library's own encoders: MJPEG pictures
// and 16-bit PCM sound in an AVI file.
namespace orbisk::test {

struct MovieSpec {
    double seconds = 2.0;
    int framesPerSecond = 10;
    int width = 64;
    int height = 48;
    bool pictures = true;
    // A 440 Hz tone.
    bool sound = true;
    int sampleRate = 22050;
    int channels = 1;
};

// Picture k is grey with the brightness PictureLevel(k, count) in every pixel, so a test can tell
// the time a frame was taken from it. False when the file could not be written.
bool WriteMovie(const std::string& path, const MovieSpec& spec);
// 0 for the first picture rising to 255 for the last.
int PictureLevel(int index, int count);

} // namespace orbisk::test
