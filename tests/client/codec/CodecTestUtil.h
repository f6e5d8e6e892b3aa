// Helpers of the codec tests: a scratch folder, the ffmpeg command line as
// the reference, and byte and sample conversions.
#ifndef RILO_CODEC_TEST_UTIL_H
#define RILO_CODEC_TEST_UTIL_H

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace codectest {

using Bytes = std::vector<uint8_t>;

// A folder of its own for one test, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        char templ[] = "/tmp/rilo-codec-XXXXXX";
        if (mkdtemp(templ))
            m_path = templ;
    }
    ~TempDir()
    {
        if (!m_path.empty())
            (void)std::system(("rm -rf '" + m_path + "'").c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs a shell command; false when it fails.
inline bool Run(const std::string& cmd)
{
    const int rc = std::system(cmd.c_str());
    if (rc != 0)
        ADD_FAILURE() << "failed (" << rc << "): " << cmd;
    return rc == 0;
}

// Runs ffmpeg with the given arguments, quietly; false when it fails or is
// missing (scripts/setup installs it).
inline bool FFmpeg(const std::string& args)
{
    return Run("ffmpeg -nostdin -hide_banner -loglevel error -y " + args);
}

inline Bytes ReadBytes(const std::string& path)
{
    const std::string s = testsupport::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

inline void WriteBytes(const std::string& path, const Bytes& data)
{
    testsupport::WriteFile(path, std::string(data.begin(), data.end()), "codec test");
}

inline std::vector<int16_t> ToSamples(const uint8_t* data, size_t bytes)
{
    std::vector<int16_t> out(bytes / 2);
    if (!out.empty())
        std::memcpy(out.data(), data, out.size() * 2);
    return out;
}

inline std::vector<int16_t> ToSamples(const Bytes& data)
{
    return ToSamples(data.data(), data.size());
}

inline uint32_t LE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void PutLE16(Bytes& out, unsigned v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void PutLE32(Bytes& out, uint32_t v)
{
    PutLE16(out, v & 0xFFFF);
    PutLE16(out, v >> 16);
}

// A picture of ours: its bytes per pixel, the byte offsets of R, G and B
// in a pixel, and whether its rows run from the bottom.
struct Layout {
    int bytesPerPixel;
    const int* order;
    bool bottomUp;
};

// The squared errors of R, G and B of a picture of ours against an RGBA
// one (top row first), over the columns from firstColumn on.
inline std::array<double, 3> SquaredErrors(const uint8_t* ours, const Layout& layout,
                                           const uint8_t* refRgba, int width, int height,
                                           int firstColumn = 0)
{
    std::array<double, 3> se{};
    for (int y = 0; y < height; ++y) {
        const int row = layout.bottomUp ? height - 1 - y : y;
        for (int x = firstColumn; x < width; ++x) {
            const uint8_t* o = ours + (size_t(row) * width + x) * layout.bytesPerPixel;
            const uint8_t* r = refRgba + (size_t(y) * width + x) * 4;
            for (int c = 0; c < 3; ++c)
                se[c] += (o[layout.order[c]] - r[c]) * double(o[layout.order[c]] - r[c]);
        }
    }
    return se;
}

inline double PsnrOf(double squaredError, double samples)
{
    const double mse = squaredError / samples;
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// PSNR over R, G and B of a picture of ours against ffmpeg's RGBA decode
// (top row first). order gives the byte offsets of R, G, B in a pixel of
// ours; bottomUp, that our rows run from the bottom.
inline double PsnrRgb(const uint8_t* ours, int bytesPerPixel, const int order[3], bool bottomUp,
                      const uint8_t* refRgba, int width, int height)
{
    const std::array<double, 3> se =
        SquaredErrors(ours, {bytesPerPixel, order, bottomUp}, refRgba, width, height);
    return PsnrOf(se[0] + se[1] + se[2], 3.0 * width * height);
}

// The PSNR of the worst of R, G and B over the columns from firstColumn on.
inline double WorstChannelPsnr(const uint8_t* ours, const Layout& layout, const uint8_t* refRgba,
                               int width, int height, int firstColumn = 0)
{
    const std::array<double, 3> se =
        SquaredErrors(ours, layout, refRgba, width, height, firstColumn);
    const double samples = double(width - firstColumn) * height;
    return std::min({PsnrOf(se[0], samples), PsnrOf(se[1], samples), PsnrOf(se[2], samples)});
}

// A still of every hue under black and white grid lines, w x h, made by
// libjpeg-turbo's cjpeg at the chroma sampling given ("2x2" 4:2:0, "2x1"
// 4:2:2), and its djpeg's decode without fancy upsampling (each chroma
// sample covers its pixels) as RGBA. base: the files' path without their
// extensions. Empty when a tool failed.
struct LibjpegPicture {
    Bytes jpeg;
    Bytes rgba;
};

inline LibjpegPicture MakeLibjpegPicture(const std::string& base, int w, int h,
                                         const std::string& sampling)
{
    // Cropped as RGB: a YUV source would round an odd size down.
    const std::string source = "colorspectrum=type=all:size=" + std::to_string(std::max(w, 1024)) +
                               "x" + std::to_string(std::max(h, 576)) +
                               ":duration=1,drawgrid=w=40:h=40:t=3:c=black,"
                               "drawgrid=x=20:y=20:w=40:h=40:t=2:c=white,format=rgb24,crop=" +
                               std::to_string(w) + ":" + std::to_string(h) + ":0:0";
    LibjpegPicture pic;
    if (!FFmpeg("-f lavfi -i \"" + source + "\" -frames:v 1 -c:v ppm '" + base + ".src.ppm'") ||
        !Run("cjpeg -quality 90 -sample " + sampling + " '" + base + ".src.ppm' > '" + base +
             ".jpg' && djpeg -nosmooth -pnm '" + base + ".jpg' > '" + base + ".ppm'"))
        return pic;
    const Bytes ppm = ReadBytes(base + ".ppm");
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    if (ppm.size() != head.size() + size_t(w) * size_t(h) * 3 ||
        !std::equal(head.begin(), head.end(), ppm.begin())) {
        ADD_FAILURE() << "djpeg gave no " << w << "x" << h << " picture";
        return pic;
    }
    pic.jpeg = ReadBytes(base + ".jpg");
    for (size_t i = head.size(); i < ppm.size(); i += 3)
        pic.rgba.insert(pic.rgba.end(), {ppm[i], ppm[i + 1], ppm[i + 2], 0xFF});
    return pic;
}

// Index of the first differing sample, or -1 when both are equal.
inline long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return long(i);
    return a.size() == b.size() ? -1 : long(n);
}

} // namespace codectest

#endif
