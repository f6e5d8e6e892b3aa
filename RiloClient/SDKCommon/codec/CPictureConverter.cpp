/*
 * Writes decoded AVFrame pictures into a caller's buffer in the chosen output mode. Planar mode
 * copies a 4:2:0 picture's three planes at a fixed pitch. The packed modes (BGRA, BGR24, RGBA) go
 * through libswscale. Three scaler contexts are cached, each with the ScalerKey it was built for,
 * and rebuilt only when size, formats, range or colorspace change: one for the picture, a two-row
 * one for an odd last row, and one for trailing columns. Output goes straight into dst when no
 * flip or split is needed and dst has kSpareBytes to spare; otherwise it passes through an aligned
 * scratch buffer. Release frees every context and buffer.
 */
#include "codec/CPictureConverter.h"

#include "codec/OutputPixelFormat.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// The swscale output format, bytes per pixel, and whether rows are written bottom-up into the
// caller's buffer.
struct ModeInfo {
    AVPixelFormat format;
    int bytesPerPixel;
    bool bottomUp;
};

// Indexed by the packed modes 1 to 3.
const ModeInfo kPackedModes[] = {
    {AV_PIX_FMT_NONE, 0, false},
    {AV_PIX_FMT_BGRA, 4, false},
    {AV_PIX_FMT_BGR24, 3, true},
    {AV_PIX_FMT_RGBA, 4, false},
};

// The JPEG formats are full-range variants of the plain YUV ones; the scaler
// is given the plain format and told the range.
AVPixelFormat PlainYuv(int format, bool* fullRange)
{
    // fullRange is only ever set to true here, so the caller seeds it from color_range first.
    // Formats that are not JPEG variants are returned unchanged.
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        *fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        *fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        *fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        *fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        *fullRange = true;
        return AV_PIX_FMT_YUV411P;
    default:
        return AVPixelFormat(format);
    }
}

// Row alignment, in bytes, for the scratch buffers handed to the scaler.
const size_t kRowAlign = 64;

} // namespace

bool CPictureConverter::ScalerKey::operator==(const ScalerKey& o) const
{
    // Every field takes part, so any difference rebuilds the context.
    return width == o.width && height == o.height && srcFormat == o.srcFormat &&
           dstFormat == o.dstFormat && fullRange == o.fullRange && colorspace == o.colorspace;
}

int CPictureConverter::ModeOfFormat(int code)
{
    switch (code) {
    case OPF_PLANAR:
        return kModePlanar;
    case OPF_BGRA:
        return kModeBGRA;
    case OPF_BGR24:
        return kModeBGR24;
    case OPF_RGBA:
        return kModeRGBA;
    default:
        return kModeNone;
    }
}

bool CPictureConverter::SetOutputFormat(int code, int planarPitch)
{
    const int mode = ModeOfFormat(code);
    if (mode == kModeNone)
        return false;
    m_nMode = mode;
    // The pitch is kept only for planar mode and only when positive; 0 makes OutputSize refuse
    // planar pictures.
    m_nPlanarPitch = mode == kModePlanar && planarPitch > 0 ? planarPitch : 0;
    return true;
}

size_t CPictureConverter::OutputSize(int w, int h) const
{
    // 0 means refused: no mode set, or a side outside 1 to kMaxPictureSide.
    if (m_nMode == kModeNone || w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide)
        return 0;
    // Packed example: 640x480 in BGRA needs 640 * 480 * 4 = 1228800 bytes.
    if (m_nMode != kModePlanar)
        return size_t(w) * size_t(h) * size_t(kPackedModes[m_nMode].bytesPerPixel);
    // Odd sizes keep their last chroma row and column.
    const size_t chromaPitch = size_t(m_nPlanarPitch) / 2;
    // The half pitch must hold half the width rounded up. With width 640, height 480 and pitch
    // 640, the size is 640 * 480 + 2 * 320 * 240 = 460800 bytes.
    if (chromaPitch < size_t(w + 1) / 2)
        return 0;
    return size_t(m_nPlanarPitch) * size_t(h) + 2 * chromaPitch * (size_t(h + 1) / 2);
}

bool CPictureConverter::PrepareScaler(SwsContextPtr& scaler, ScalerKey& current,
                                      const ScalerKey& key)
{
    if (scaler && current == key)
        return true;
    // Cleared first, so a failed build leaves no key that matches the null context.
    current = ScalerKey();
    scaler.reset(sws_getContext(key.width, key.height, AVPixelFormat(key.srcFormat), key.width,
                                key.height, AVPixelFormat(key.dstFormat), SWS_BICUBIC, nullptr,
                                nullptr, nullptr));
    if (!scaler)
        return false;
    // Without this a full-range picture would be read as limited range and
    // its blacks and whites crushed.
    const int* coefficients = sws_getCoefficients(key.colorspace);
    // Source coefficients and range come from the picture; the output uses the default
    // coefficients at full range. Brightness is 0, and contrast and saturation are 1 << 16, which
    // is 1.0 in swscale's 16.16 fixed point.
    sws_setColorspaceDetails(scaler.get(), coefficients, key.fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    current = key;
    return true;
}

bool CPictureConverter::ConvertsInBlocks(const ScalerKey& key)
{
    // Only planar 4:2:0 and 4:2:2 sources get the block handling of rows and columns below.
    return key.srcFormat == AV_PIX_FMT_YUV420P || key.srcFormat == AV_PIX_FMT_YUV422P;
}

bool CPictureConverter::SplitsLastRow(const ScalerKey& key)
{
    // An odd height with such a source has its last row split off and converted on its own.
    return (key.height & 1) && ConvertsInBlocks(key);
}

bool CPictureConverter::Convert(const AVFrame& picture, uint8_t* dst, size_t capacity)
{
    const size_t need = OutputSize(picture.width, picture.height);
    if (need == 0 || !dst || capacity < need)
        return false;
    if (m_nMode == kModePlanar)
        return CopyPlanes(picture, dst);
    const ModeInfo& info = kPackedModes[m_nMode];
    ScalerKey key;
    key.width = picture.width;
    key.height = picture.height;
    // Range is taken from color_range, then PlainYuv forces full range for the JPEG formats.
    key.fullRange = picture.color_range == AVCOL_RANGE_JPEG;
    key.srcFormat = PlainYuv(picture.format, &key.fullRange);
    key.dstFormat = info.format;
    key.colorspace = picture.colorspace;
    if (!sws_isSupportedInput(AVPixelFormat(key.srcFormat)))
        return false;
    const bool bSplit = SplitsLastRow(key);
    // Example: height 481 converts 480 rows with the main scaler and the last row with the two-row
    // scaler.
    if (bSplit) {
        ScalerKey lastRow = key;
        lastRow.height = 2;
        if (!PrepareScaler(m_pRowScaler, m_rowScalerKey, lastRow))
            return false;
        key.height -= 1;
    }
    // A picture of height 1 has no main part, so no main scaler is prepared.
    if (key.height > 0 && !PrepareScaler(m_pScaler, m_scalerKey, key))
        return false;
    // Goes through the buffer when rows must be flipped, when dst lacks kSpareBytes beyond need,
    // or when the last row is split.
    if (info.bottomUp || capacity - need < kSpareBytes || bSplit)
        return ConvertThroughBuffer(picture, dst, bSplit);
    const int stride = picture.width * info.bytesPerPixel;
    if (!Scale(picture, dst, stride, false))
        return false;
    // A width that is not a multiple of kBlock has its trailing partial block redone by the column
    // scaler and copied over.
    return picture.width % kBlock == 0 || !ConvertsInBlocks(key) ||
           ScaleLastColumns(picture, key, dst, stride);
}

bool CPictureConverter::Scale(const AVFrame& picture, uint8_t* out, int stride, bool bSplit)
{
    // With a split, the main scaler stops one row short, and the last row is written right after
    // those rows.
    const int rows = picture.height - (bSplit ? 1 : 0);
    uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    if (rows > 0 && sws_scale(m_pScaler.get(), picture.data, picture.linesize, 0, rows, planes,
                              strides) != rows)
        return false;
    return !bSplit || ScaleLastRow(picture, out + size_t(rows) * size_t(stride), stride);
}

bool CPictureConverter::ScaleLastRow(const AVFrame& picture, uint8_t* out, int stride)
{
    // Rows padded as a decoder's are: the scaler reads whole blocks.
    const size_t width = size_t(picture.width);
    // The width is rounded up to 64 and padded by one more 64: width 100 gives 128 + 64 = 192.
    const size_t pitch = (width + kRowAlign - 1) / kRowAlign * kRowAlign + kRowAlign;
    // Six rows: each plane's last row is copied twice, forming a two-row picture the scaler
    // accepts.
    m_lastRow.assign(6 * pitch, 0);
    const int chromaShift = m_rowScalerKey.srcFormat == AV_PIX_FMT_YUV420P ? 1 : 0;
    const size_t widths[3] = {width, (width + 1) / 2, (width + 1) / 2};
    const uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {int(pitch), int(pitch), int(pitch), 0};
    for (int plane = 0; plane < 3; ++plane) {
        // Example: height 481 in 4:2:0 reads luma row 480 and chroma row 240; 4:2:2 reads row 480
        // in every plane.
        const int row = (picture.height - 1) >> (plane ? chromaShift : 0);
        const uint8_t* from = picture.data[plane] + ptrdiff_t(row) * picture.linesize[plane];
        uint8_t* to = m_lastRow.data() + size_t(2 * plane) * pitch;
        std::memcpy(to, from, widths[plane]);
        std::memcpy(to + pitch, from, widths[plane]);
        planes[plane] = to;
    }
    uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    int dstStrides[4] = {stride, 0, 0, 0};
    // Both output rows are written; the second lands in the extra row that ConvertThroughBuffer
    // reserves.
    return sws_scale(m_pRowScaler.get(), planes, strides, 0, 2, dst, dstStrides) == 2;
}

bool CPictureConverter::ScaleLastColumns(const AVFrame& picture, const ScalerKey& key, uint8_t* out,
                                         int stride)
{
    // first is where the trailing partial block starts; the column scaler converts only the
    // columns from there.
    const int first = picture.width / kBlock * kBlock;
    ScalerKey columns = key;
    columns.width = picture.width - first;
    if (!PrepareScaler(m_pColumnScaler, m_columnScalerKey, columns))
        return false;
    const size_t bytesPerPixel = size_t(kPackedModes[m_nMode].bytesPerPixel);
    const size_t pitch = kBlock * bytesPerPixel;
    const size_t rows = size_t(picture.height);
    // The scratch buffer only grows, so repeated pictures of one size allocate once.
    if (m_lastColumns.size() < pitch * rows + kSpareBytes)
        m_lastColumns.resize(pitch * rows + kSpareBytes);
    // A block starts on a chroma sample: both formats halve the chroma columns.
    const uint8_t* planes[4] = {picture.data[0] + first, picture.data[1] + first / 2,
                                picture.data[2] + first / 2, nullptr};
    uint8_t* dst[4] = {m_lastColumns.data(), nullptr, nullptr, nullptr};
    int dstStrides[4] = {int(pitch), 0, 0, 0};
    // The source pointers are offset, but the picture's own line sizes are reused, so each row
    // advances as in the full picture.
    if (sws_scale(m_pColumnScaler.get(), planes, picture.linesize, 0, picture.height, dst,
                  dstStrides) != picture.height)
        return false;
    const size_t bytes = size_t(columns.width) * bytesPerPixel;
    uint8_t* to = out + size_t(first) * bytesPerPixel;
    // Only the real trailing columns are copied into each dst row, at that row's stride.
    for (size_t r = 0; r < rows; ++r)
        std::memcpy(to + r * size_t(stride), m_lastColumns.data() + r * pitch, bytes);
    return true;
}

bool CPictureConverter::ConvertThroughBuffer(const AVFrame& picture, uint8_t* dst, bool bSplit)
{
    const ModeInfo& info = kPackedModes[m_nMode];
    const size_t rowBytes = size_t(picture.width) * size_t(info.bytesPerPixel);
    // The stride covers whole blocks rounded up to 64 bytes, so the scaler may write full blocks
    // past the picture width.
    const size_t blocks = (size_t(picture.width) + kBlock - 1) / kBlock;
    const size_t blockBytes = blocks * kBlock * size_t(info.bytesPerPixel);
    const size_t stride = (blockBytes + kRowAlign - 1) / kRowAlign * kRowAlign;
    const size_t rows = size_t(picture.height);
    // The last row of a split picture is converted with a copy after it.
    const size_t bufferRows = rows + (bSplit ? 1 : 0);
    if (m_conversion.size() < stride * bufferRows + kSpareBytes)
        m_conversion.resize(stride * bufferRows + kSpareBytes);
    if (!Scale(picture, m_conversion.data(), int(stride), bSplit))
        return false;
    for (size_t r = 0; r < rows; ++r) {
        // Bottom-up modes store source row rows-1-r at dst row r.
        const size_t from = info.bottomUp ? rows - 1 - r : r;
        std::memcpy(dst + r * rowBytes, m_conversion.data() + from * stride, rowBytes);
    }
    return true;
}

bool CPictureConverter::CopyPlanes(const AVFrame& picture, uint8_t* dst) const
{
    // Planar output accepts only 4:2:0 sources, in limited or full range.
    if (picture.format != AV_PIX_FMT_YUV420P && picture.format != AV_PIX_FMT_YUVJ420P)
        return false;
    const size_t pitch = size_t(m_nPlanarPitch);
    const size_t widths[3] = {size_t(picture.width), size_t(picture.width + 1) / 2,
                              size_t(picture.width + 1) / 2};
    const size_t rows[3] = {size_t(picture.height), size_t(picture.height + 1) / 2,
                            size_t(picture.height + 1) / 2};
    // The chroma planes use half the luma pitch and are packed right after the luma plane.
    const size_t pitches[3] = {pitch, pitch / 2, pitch / 2};
    for (int plane = 0; plane < 3; ++plane) {
        const uint8_t* from = picture.data[plane];
        for (size_t r = 0; r < rows[plane];
             ++r, from += picture.linesize[plane], dst += pitches[plane])
            std::memcpy(dst, from, widths[plane]);
    }
    return true;
}

void CPictureConverter::Release()
{
    m_pScaler.reset();
    m_scalerKey = ScalerKey();
    m_pRowScaler.reset();
    m_rowScalerKey = ScalerKey();
    m_pColumnScaler.reset();
    m_columnScalerKey = ScalerKey();
    // Swapping with an empty vector releases the capacity, which clear would keep.
    std::vector<uint8_t>().swap(m_conversion);
    std::vector<uint8_t>().swap(m_lastRow);
    std::vector<uint8_t>().swap(m_lastColumns);
}
