// Cutting multipart JPEG content: what is cut does not depend on how the
// bytes arrive, each picture is cut the moment it is complete (by its end
// marker, or its declared length once that holds the marker) and keeps its
// EXIF thumbnail, its trailer and its own stamp, an oversize picture is
// dropped, and the frame size and stamp readers.
#include "MjpegTestUtil.h"
#include "stream/MJPEGParse.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mjpegtest;

namespace {

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

bool StartsWith(const Bytes& data, const Bytes& prefix)
{
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// The pictures cut are these, in order.
void ExpectPictures(const CutHarness& h, const std::vector<Bytes>& want)
{
    ASSERT_EQ(h.cuts.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(h.cuts[i].data, want[i]) << "picture " << i;
}

// Where the last byte of the n-th copy (from 1) of what in content ends.
size_t EndOf(const Bytes& content, const Bytes& what, int n = 1)
{
    auto at = content.begin();
    for (int i = 0; i < n; ++i)
        at = std::search(i ? at + 1 : at, content.end(), what.begin(), what.end());
    return size_t(at - content.begin()) + what.size();
}

// A progressive picture: a comment between its two scans holds an end and
// a start marker, and the second scan has a restart marker.
Bytes ProgressivePicture()
{
    Bytes out = Picture(48, 32, 0xC2);
    out.resize(out.size() - 2);
    const Bytes between =
        Concat({Segment(0xFE, {0xFF, 0xD9, 0xFF, 0xD8}),
                Segment(0xDA, {1, 1, 0, 1, 63, 0}),
                {0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD0, 0x78, 0xFF, 0xFF, 0xD9}});
    out.insert(out.end(), between.begin(), between.end());
    return out;
}

} // namespace

TEST(MjpegCut, PicturesWholeWithTheirOwnStampsHoweverTheBytesArrive)
{
    const Bytes exif = ExifPicture(64, 48), plain = Picture(32, 16), third = Picture(8, 8);
    for (bool length : {true, false}) {
        const Bytes content = Concat({{'j', 'u', 'n', 'k', 0xFF},
                                      Part(exif, 100500, length),
                                      Part(plain, 0, length),
                                      Part(third, 200000, length),
                                      Part(plain, 300000, length)});
        std::vector<Cut> first;
        for (size_t chunk : {content.size(), size_t(1), size_t(7), size_t(8192)}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + (length ? "" : ", no lengths"));
            CutHarness h(1 << 16);
            h.Feed(content, chunk);
            // The EXIF thumbnail's markers neither cut nor end its picture;
            // each picture is its part's data, the last one too.
            ExpectPictures(h, {exif, plain, third, plain});
            ASSERT_EQ(h.cuts.size(), 4u);
            EXPECT_EQ(h.cuts[0].stamp, 100500);
            EXPECT_EQ(h.cuts[1].stamp, 0);
            EXPECT_EQ(h.cuts[2].stamp, 200000);
            EXPECT_EQ(h.cuts[3].stamp, 300000);
            if (first.empty())
                first = h.cuts;
            EXPECT_TRUE(h.cuts == first);
        }
    }
}

// Byte by byte: a picture is cut as its last byte comes in, whatever ends
// it. Without a length the end marker does, but not one inside the EXIF
// block or between the scans of a progressive picture; with one the length
// does once the end marker lies within it, and bytes after the marker (a
// trailer) go with the picture. A picture without an end marker, with a
// length or without, or one whose length claims more than comes before the
// next start, is cut at that start as it ever was.
TEST(MjpegCut, EachPictureTheMomentItIsComplete)
{
    const Bytes exif = ExifPicture(64, 48), progressive = ProgressivePicture();
    Bytes trailed = Picture(40, 30);
    for (uint8_t b : {0x00, 0x00, 0xFF, 0xD9, 0x00, 0xFF})
        trailed.push_back(b);
    Bytes endless = Picture(24, 16);
    endless.resize(endless.size() - 2);
    Bytes overstated = Part(Picture(16, 16), 7000);
    const std::string claim = "Content-Length: ";
    auto len = std::search(overstated.begin(), overstated.end(), claim.begin(), claim.end());
    overstated.insert(len + long(claim.size()), '9'); // 9 followed by the true length
    const Bytes last = Picture(8, 8);
    const Bytes content =
        Concat({Part(exif, 1000, false), Part(progressive, 2000, false), Part(trailed, 3000, true),
                Part(endless, 4000, false), Part(Picture(8, 16), 5000), Part(endless, 6000, true),
                overstated, Part(last, 8000, false)});
    CutHarness h(1 << 16);
    h.Feed(content, 1);
    ASSERT_EQ(h.cuts.size(), 8u);
    EXPECT_EQ(h.cuts[0].data, exif);
    EXPECT_EQ(h.cuts[0].fed, EndOf(content, exif));
    EXPECT_EQ(h.cuts[1].data, progressive);
    EXPECT_EQ(h.cuts[1].fed, EndOf(content, progressive));
    EXPECT_EQ(h.cuts[2].data, trailed);
    EXPECT_EQ(h.cuts[2].fed, EndOf(content, trailed));
    // Cut at the next start, with the boundary and part headers after it.
    EXPECT_EQ(h.cuts[3].data, Concat({endless, {'\r', '\n'}, PartHead(Picture(8, 16), 5000)}));
    EXPECT_EQ(h.cuts[3].fed, EndOf(content, h.cuts[3].data) + 2);
    EXPECT_EQ(h.cuts[4].data, Picture(8, 16));
    // A declared length with no end marker within it ends nothing.
    const size_t head = overstated.size() - Picture(16, 16).size() - 2;
    EXPECT_EQ(h.cuts[5].data, Concat({endless,
                                      {'\r', '\n'},
                                      Bytes(overstated.begin(), overstated.begin() + long(head))}));
    EXPECT_EQ(h.cuts[5].fed, EndOf(content, h.cuts[5].data) + 2);
    EXPECT_TRUE(StartsWith(h.cuts[6].data, Picture(16, 16)));
    EXPECT_EQ(h.cuts[6].stamp, 7000);
    EXPECT_EQ(h.cuts[6].fed, EndOf(content, h.cuts[6].data) + 2);
    EXPECT_EQ(h.cuts[7].data, last);
    EXPECT_EQ(h.cuts[7].fed, EndOf(content, last));
    EXPECT_EQ(h.cuts[7].stamp, 8000);
}

// Parts that declare fewer bytes than their pictures hold lose none of
// them: a declared end before the end marker lets the marker end the
// picture, as its last byte comes in (the EXIF thumbnail's marker does not,
// when the length ends inside that block), the last before a pause too. A
// picture whose end marker lies within its declared length still ends
// there, what follows the marker with it.
TEST(MjpegCut, LengthsThatClaimTooLittleLoseNoBytes)
{
    const Bytes exif = ExifPicture(64, 48), plain = Picture(32, 16, 0xC0, {}, 200);
    Bytes trailed = Picture(40, 30);
    for (uint8_t b : {0x00, 0x00, 0xFF, 0xD9, 0x00, 0xFF})
        trailed.push_back(b);
    const Bytes trailedShort(trailed.begin(), trailed.end() - 3);
    const long intoExif = 20 - long(exif.size());
    const Bytes content = Concat({Part(exif, 1000, true, -2), Part(trailed, 2000, true, -3),
                                  Part(exif, 3000, true, intoExif), Part(plain, 4000, true, -50)});
    for (size_t chunk : {content.size(), size_t(1)}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        CutHarness h(1 << 16);
        h.Feed(content, chunk);
        ExpectPictures(h, {exif, trailedShort, exif, plain});
        ASSERT_EQ(h.cuts.size(), 4u);
        for (size_t i = 0; i < h.cuts.size(); ++i)
            EXPECT_EQ(h.cuts[i].stamp, int64_t(i + 1) * 1000);
        if (chunk != 1)
            continue;
        EXPECT_EQ(h.cuts[0].fed, EndOf(content, exif));
        EXPECT_EQ(h.cuts[1].fed, EndOf(content, trailedShort));
        EXPECT_EQ(h.cuts[2].fed, EndOf(content, exif, 2));
        EXPECT_EQ(h.cuts[3].fed, EndOf(content, plain));
    }
}

TEST(MjpegCut, OversizePictureIsDroppedAndTheNextOnesCut)
{
    const Bytes small = Picture(16, 16), big = Picture(640, 480, 0xC0, {}, 20000);
    for (bool length : {true, false}) {
        SCOPED_TRACE(length ? "lengths" : "no lengths");
        const Bytes content =
            Concat({Part(small, 1000, length), Part(big, 2000, length), Part(small, 3000, length),
                    Part(small, 4000, length), Part(small, 5000, length)});
        CutHarness h(4096);
        h.Feed(content, 1000);
        EXPECT_GE(h.drops, 1);
        EXPECT_EQ(h.lost, 1); // the rest of it, given up after, is no picture
        EXPECT_EQ(h.stalls, 0);
        ASSERT_EQ(h.cuts.size(), 4u);
        EXPECT_EQ(h.cuts[0].stamp, 1000);
        EXPECT_EQ(h.cuts[1].stamp, 3000);
        EXPECT_EQ(h.cuts[2].stamp, 4000);
        EXPECT_EQ(h.cuts[3].stamp, 5000);
        for (const Cut& c : h.cuts)
            EXPECT_EQ(c.data, small);
    }
}

TEST(MjpegCut, EmptiedBufferStartsAfresh)
{
    const Bytes pic = Picture(320, 240, 0xC0, {}, 3000);
    const Bytes content = Concat({Part(pic, 1000), Part(pic, 2000), Part(pic, 3000)});
    CutHarness h(1 << 16);
    h.Feed(content.data(), 2000); // the camera closes in mid-picture
    EXPECT_TRUE(h.cuts.empty());
    h.Empty();
    h.Feed(content, 512);
    ASSERT_EQ(h.cuts.size(), 3u);
    EXPECT_EQ(h.cuts[0].stamp, 1000);
    EXPECT_EQ(h.cuts[1].stamp, 2000);
    EXPECT_EQ(h.cuts[2].stamp, 3000);
    EXPECT_EQ(h.cuts[0].data, pic);
}

TEST(MjpegParse, FrameSizeOfEveryFrameHeaderKindPastAThumbnail)
{
    int w = 0, h = 0;
    for (uint8_t sof : {0xC0, 0xC1, 0xC2}) {
        const Bytes pic = Picture(1280, 720, sof);
        ASSERT_TRUE(ScanJpegFrameSize(pic.data(), pic.size(), &w, &h)) << int(sof);
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 720);
    }
    const Bytes exif = ExifPicture(640, 480);
    ASSERT_TRUE(ScanJpegFrameSize(exif.data(), exif.size(), &w, &h));
    EXPECT_EQ(w, 640); // not the thumbnail's 16 x 8
    EXPECT_EQ(h, 480);
    const Bytes lossless = Picture(64, 64, 0xC3);
    EXPECT_FALSE(ScanJpegFrameSize(lossless.data(), lossless.size(), &w, &h));
    const Bytes cut(exif.begin(), exif.begin() + 40);
    EXPECT_FALSE(ScanJpegFrameSize(cut.data(), cut.size(), &w, &h));
}

TEST(MjpegParse, StampFieldsAreRangeChecked)
{
    const struct {
        const char* text;
        int64_t stamp;
    } cases[] = {
        {"x-ts-sec: 100\r\nx-ts-usec: 500000\r\n", 100500},
        {"X-TS-SEC:7\r\n", 7000},
        {"x-ts-usec: 999999\r\n", 999},
        {"x-ts-sec: 9223372036854774\r\nx-ts-usec: 999999\r\n", 9223372036854774999},
        {"x-ts-sec: 9223372036854775\r\n", 0},
        {"x-ts-sec: 99999999999999999999999\r\nx-ts-usec: 2000\r\n", 2},
        {"x-ts-sec: -5\r\n", 0},
        {"x-ts-sec: 12abc\r\n", 0},
        {"x-ts-sec: 3\r\nx-ts-usec: 1000000\r\n", 3000},
        {"x-ts-sec: 5", 0}, // no line end within the bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadPartStamp(c.text, std::strlen(c.text)), c.stamp) << c.text;
}
