// The H.264 stream's splitting on hand-made units, through its receive
// path without a connection: which pieces reach the feeding step.
#include "MediaPacketTestUtil.h"
#include "VideoStreamTestUtil.h"
#include "stream/H264Units.h"

#include <gtest/gtest.h>

using mediatest::Cat;
using mediatest::Packet;
using mediatest::PacketSpec;
using vstest::Bytes;
using vstest::FedVideoStream;

namespace {

// Values 0x40 + i % 64 keep every body byte in 0x40..0x7F, so no zero byte can form a stray start
// code inside a body.
Bytes Nal(uint8_t header, size_t body, bool longCode = true)
{
    Bytes out = longCode ? Bytes{0, 0, 0, 1, header} : Bytes{0, 0, 1, header};
    for (size_t i = 0; i < body; ++i)
        out.push_back(uint8_t(0x40 + i % 64));
    return out;
}

// With the 4-byte start code and header byte, kSps is 17 bytes and kPps 9, so the expected
// configuration span further down is 26.
const Bytes kSps = Nal(0x67, 12), kPps = Nal(0x68, 4), kSei = Nal(0x06, 300), kAud = Nal(0x09, 1),
            kIdr = Nal(0x65, 200), kP = Nal(0x41, 80);

// Only each piece's bytes are kept and stamps are dropped, so whole feeds compare as byte vectors.
std::vector<Bytes> Fed(const std::vector<vstest::Piece>& pieces)
{
    std::vector<Bytes> out;
    for (const auto& p : pieces)
        out.push_back(p.data);
    return out;
}

} // namespace

TEST(VideoStreamCut, H264RawKeepsKeyPicturesApart)
{
    // Parameter sets, SEI and IDR in one raw unit, a slice with a 3-byte start code.
    const Bytes idrShort = Nal(0x65, 200, false);
    const Bytes body = Cat({kSps, kPps, kSei, kIdr, kP, kP, kSps, kPps, idrShort, kP, kP});
    FedVideoStream<CHTTPH264Stream> s(4096);
    s.Reply("video/h264");
    s.Feed(body, 7);
    // The access unit delimiter and SEI never appear on their own; SEI stays only in the first raw
    // piece, joined to the parameter sets before it.
    const std::vector<Bytes> want = {Cat({kSps, kPps, kSei}),   kIdr, kP, kP, Cat({kSps, kPps}),
                                     Cat({Bytes{0}, idrShort}), kP};
    EXPECT_EQ(Fed(s.fed), want); // the last slice waits for the next start
    // The span covers kSps and kPps (17 + 9 = 26 bytes) and stops before kSei.
    EXPECT_EQ(H264ConfigSpan(want[0].data(), uint32_t(want[0].size())), kSps.size() + kPps.size());
    EXPECT_TRUE(HasH264IDR(want[1].data(), uint32_t(want[1].size())));
    EXPECT_FALSE(HasH264IDR(want[2].data(), uint32_t(want[2].size())));
}

TEST(VideoStreamCut, H264FramedSkipsLeadingSeiOfAnyLength)
{
    PacketSpec spec;
    spec.sec = 7;
    const Bytes body =
        Cat({Packet(Cat({kAud, kSei, kSps, kPps, kIdr}), spec), Packet(Cat({kSei}), spec),
             Packet(Cat({kSei, kP}), spec), Packet(kP, spec), Bytes{0, 0, 1, 0xF5}});
    FedVideoStream<CHTTPH264Stream> s;
    s.Reply("video/ACVS");
    s.Feed(body, 1000);
    // The expected pieces hold neither the delimiter nor any SEI, and the packet carrying SEI
    // alone adds nothing.
    const std::vector<Bytes> want = {Cat({kSps, kPps}), kIdr, kP, kP};
    EXPECT_EQ(Fed(s.fed), want);
    for (const auto& p : s.fed)
        EXPECT_EQ(p.stamp, 7000);
}

TEST(VideoStreamCut, H264FramedPacketFedOnceAsItsLastByteArrives)
{
    PacketSpec spec;
    spec.sec = 3;
    const Bytes first = Packet(Cat({kSps, kPps, kIdr}), spec), second = Packet(kP, spec);
    FedVideoStream<CHTTPH264Stream> s;
    s.Reply("video/ACVS");
    // Every byte but the last goes in one at a time, and nothing may be fed until the packet is
    // complete.
    s.Feed(Bytes(first.begin(), first.end() - 1), 1);
    EXPECT_TRUE(s.fed.empty());
    s.Feed(Bytes(first.end() - 1, first.end()), 1);
    const std::vector<Bytes> want = {Cat({kSps, kPps}), kIdr};
    EXPECT_EQ(Fed(s.fed), want);
    // The next packet's magic does not bring the first one again.
    s.Feed(Bytes(second.begin(), second.begin() + 4), 1);
    EXPECT_EQ(Fed(s.fed), want);
    s.Feed(Bytes(second.begin() + 4, second.end()), 7);
    EXPECT_EQ(Fed(s.fed), (std::vector<Bytes>{Cat({kSps, kPps}), kIdr, kP}));
    for (const auto& p : s.fed)
        EXPECT_EQ(p.stamp, 3000);
}
