// Converts a 1366x768 4:2:0 picture to RGBA with CPictureConverter: into a
// buffer with the spare bytes the streams give (straight in, the last
// columns apart), into one of exactly the picture's bytes (through the
// converter's own buffer and a copy), and 1360x768 straight in (whole
// blocks) for comparison; prints the time per picture.
//
//   bench_picture_convert [pictures] [rounds]
#include "codec/CPictureConverter.h"
#include "codec/OutputPixelFormat.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// A decoder's picture: padded rows of noise.
AVFramePtr Picture(int width, int height)
{
    AVFramePtr frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    std::mt19937 noise(1);
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < frame->linesize[plane] * (plane ? height / 2 : height); ++i)
            frame->data[plane][i] = uint8_t(noise());
    return frame;
}

// Milliseconds per picture, best of the rounds.
double Time(int width, int height, size_t spare, int pictures, int rounds)
{
    const AVFramePtr frame = Picture(width, height);
    CPictureConverter converter;
    if (!frame || !converter.SetOutputFormat(OPF_RGBA))
        return -1;
    const size_t need = converter.OutputSize(width, height);
    std::vector<uint8_t> out(need + spare);
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < pictures; ++i)
            if (!converter.Convert(*frame, out.data(), out.size()))
                return -1;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count() /
            pictures;
        if (round == 0 || ms < best)
            best = ms;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int pictures = argc > 1 ? std::atoi(argv[1]) : 500;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const size_t spare = CPictureConverter::kSpareBytes;
    std::printf("4:2:0 to RGBA, %d pictures, best of %d rounds\n", pictures, rounds);
    std::printf("1366x768, spare bytes (straight in, last columns apart) %7.3f ms/picture\n",
                Time(1366, 768, spare, pictures, rounds));
    std::printf("1366x768, exact bytes (own buffer and a copy)           %7.3f ms/picture\n",
                Time(1366, 768, 0, pictures, rounds));
    std::printf("1360x768, spare bytes (straight in, whole blocks)       %7.3f ms/picture\n",
                Time(1360, 768, spare, pictures, rounds));
    return 0;
}
