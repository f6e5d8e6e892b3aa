// The packet header codec and the framing edge cases of the three readers,
// each input fed whole and byte by byte through a worker-like buffer.
#include "DiagCapture.h"
#include "MediaPacketTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace mediatest;

namespace {

// The magic words as PacketSpec takes them, for video and for audio headers.
const uint32_t kVideo = 0xF5010000u;
const uint32_t kAudio = 0xF6010000u;

// These four bytes begin a packet on the wire. A case appends one after its last packet so the
// reader sees where that packet ends.
Bytes VideoMagic()
{
    return {0x00, 0x00, 0x01, 0xF5};
}
Bytes AudioMagic()
{
    return {0x00, 0x00, 0x01, 0xF6};
}

// A NAL behind a 4-byte start code, with n body bytes that hold no zero.
Bytes Nal(uint8_t header, size_t n)
{
    return Cat({{0, 0, 0, 1, header}, Fill(n, 0x11)});
}
// An MPEG-4 start code and n body bytes.
Bytes Code4(uint8_t code, size_t n)
{
    return Cat({{0, 0, 1, code}, Fill(n, 0x22)});
}

// lengthDelta is added to the true payload size in the header. For example, +1 on h1 (25 bytes)
// declares 26, the figure that appears in the mismatch diagnostic.
Bytes VPacket(const Bytes& payload, uint32_t seq, uint32_t sec = 0, uint32_t usec = 0,
              int64_t lengthDelta = 0)
{
    PacketSpec s;
    s.magic = kVideo;
    s.seq = seq;
    s.sec = sec;
    s.usec = usec;
    s.lengthDelta = lengthDelta;
    return Packet(payload, s);
}

// Every audio header in these cases carries 1 s and 999999 us. A() expects that as stamp 1999:
// 1000 plus 999, with the microseconds truncated to milliseconds.
PacketSpec Audio(uint32_t seq)
{
    PacketSpec s;
    s.magic = kAudio;
    s.seq = seq;
    s.sec = 1;
    s.usec = 999999;
    s.tag = 1;
    s.channels = 1;
    s.rate = 8000;
    s.bits = 16;
    return s;
}

// Expected units. V leaves the audio format fields at Got's defaults, and A fills them with the
// values Audio() writes.
Got V(const Bytes& data, int64_t stamp, uint32_t seq)
{
    return Got{data, stamp, seq};
}
Got A(const Bytes& data, uint32_t seq)
{
    return Got{data, 1999, seq, 1, 1, 8000};
}

// Feed picks the reader, and for video its codec and form, from this value.
enum Kind { H264Framed, H264Raw, MPEG4Framed, MPEG4Raw, AudioWalk };

// The fields are in aggregate order, so each row in Cases() may stop after any of them and the
// remaining fields keep these defaults.
struct Case {
    const char* name;
    Kind kind;
    Bytes input;
    std::vector<Got> want;
    std::vector<std::string> says; // diagnostics of a whole feed; none: it says nothing
    uint32_t arrivals = 0;         // framed video, whole feed
    size_t left = size_t(-1);      // bytes still buffered after a whole feed (-1: not checked)
    // The buffer capacity handed to the driver. Several cases set 200 to reach the buffer's edges.
    uint32_t cap = 65536;
};

// Each call builds a new reader, so the chunked runs begin from the same empty state as the whole
// feed. said receives only what this run printed.
FeedResult Feed(const Case& c, size_t chunk, std::string* said)
{
    testsupport::CaptureDiagOut();
    FeedResult run;
    if (c.kind == AudioWalk) {
        CAudioPacketReader reader;
        run = DriveAudio(reader, c.input, c.cap, chunk);
    } else {
        const bool h264 = c.kind == H264Framed || c.kind == H264Raw;
        CVideoPacketReader reader(h264 ? CVideoPacketReader::codecH264
                                       : CVideoPacketReader::codecMPEG4);
        const bool raw = c.kind == H264Raw || c.kind == MPEG4Raw;
        reader.SetForm(raw ? CVideoPacketReader::formRaw : CVideoPacketReader::formFramed);
        run = DriveVideo(reader, c.input, c.cap, chunk);
    }
    *said = testsupport::TakeDiagOut();
    return run;
}

std::vector<Case> Cases()
{
    // Counting start code and header, h1 is 25 bytes, h2 is 35 and h3 is 16. A packet of h1 as the
    // last one of a stream is 65 bytes with its 40-byte header.
    const Bytes h1 = Nal(0x65, 20), h2 = Nal(0x41, 30), h3 = Nal(0x41, 11);
    // Because it ends in 00 00 01, zeroEnd leaves the reader unable to tell whether a magic starts
    // there, so the framed case keeps all 54 bytes buffered.
    const Bytes zeroEnd = Cat({Nal(0x41, 9), {0x00, 0x00, 0x01}});
    // h1 without its last two bytes, which is the unit that a declared length 2 short yields.
    const Bytes short2(h1.begin(), h1.end() - 2);
    // The MPEG-4 cases expect these four start codes as one unit ahead of the first picture, in
    // both forms.
    const Bytes config = Cat({Code4(0xB0, 1), Code4(0xB5, 2), Code4(0x00, 0), Code4(0x20, 9)});
    const Bytes vop1 = Code4(0xB6, 12), vop2 = Code4(0xB6, 20), vop3 = Code4(0xB6, 5);
    const Bytes p1 = Fill(160, 0x5A), p2 = Fill(160, 0x6B), p3 = Fill(80, 0x7C);
    // An audio packet is its 40-byte header plus its payload, so a1 and a2 are 200 bytes each and
    // a3 is 120.
    const Bytes a1 = Packet(p1, Audio(1)), a2 = Packet(p2, Audio(2)), a3 = Packet(p3, Audio(3));
    PacketSpec huge = Audio(9);
    huge.lengthSet = true;
    // No buffer can hold this length. With a 10-byte payload, the resynchronisation is reported at
    // position 50, which is 40 + 10.
    huge.length = 0xFFFFFFFFu;
    PacketSpec beyond = Audio(10);
    beyond.lengthSet = true;
    // 40 + 157 is 197 bytes. Adding the next 4-byte magic gives 201, against a cap of 200.
    beyond.length = 200 - 40 - 3; // with the next magic, 1 byte more than the buffer
    PacketSpec dup = Audio(2);
    PacketSpec over = Audio(1);
    // This declares 210 instead of 160, which runs 50 bytes into a2. The position then reported is
    // 400, the end of a1 plus a2 as fed.
    over.lengthDelta = 50;
    // 22 bytes with an audio magic in the middle, so the 62 bytes of that packet stay buffered,
    // waiting for a magic after it.
    const Bytes magicInside = Cat({Fill(9, 0x5A), AudioMagic(), Fill(9, 0x5A)});
    // With a1 at 200 bytes, position 203 is just past the three stray bytes. Read 527 is 203 + 200
    // + 120 + 4, which is everything fed.
    const std::string stray =
        "Audio Token is not at corrent position. position:" + std::to_string(a1.size() + 3) +
        ", Read:" + std::to_string(a1.size() + 3 + a2.size() + a3.size() + 4);
    // Numbers behind some rows: 2^32−1 s and 999999 us give 4294967295999, which needs the 64-bit
    // stamp. Nal(0x41,155) is 160 bytes, so its packet is exactly 200. The skipped packet is a
    // magic plus 36 bytes, 40 in all. VPacket of four bytes is 44, under 45. 198 junk bytes
    // overflow the 200-byte buffer. MPEG-4 stamps: 2 s 500 us is 2000, and 2 s 40000 us is 2040.
    return {
        {"a video packet is cut once its payload is in, not at the next magic",
         H264Framed,
         VPacket(h1, 7),
         {V(h1, 0, 7)},
         {},
         1,
         0},
        {"a payload that ends in the first bytes of a magic waits for the next one",
         H264Framed,
         VPacket(zeroEnd, 7),
         {},
         {},
         0,
         zeroEnd.size() + 40},
        {"so the next magic cuts it, and the packet after it is cut by its length",
         H264Framed,
         Cat({VPacket(zeroEnd, 7), VPacket(h2, 8)}),
         {V(zeroEnd, 0, 7), V(h2, 0, 8)},
         {},
         2,
         0},
        {"the next magic cuts it; 1 s 999999 us is stamp 1999",
         H264Framed,
         Cat({VPacket(h1, 7, 1, 999999), VideoMagic()}),
         {V(h1, 1999, 7)},
         {},
         1,
         4},
        {"seconds 2^32-1 give a stamp above 2^32",
         H264Framed,
         Cat({VPacket(h1, 1, 0xFFFFFFFFu, 999999), VideoMagic()}),
         {V(h1, 4294967295999LL, 1)},
         {},
         1},
        {"a payload length off by one is dropped, the next packet is read",
         H264Framed,
         Cat({VPacket(h1, 1, 0, 0, 1), VPacket(h2, 2), VideoMagic()}),
         {V(h2, 0, 2)},
         {"Len dismatch. Payloadlen:" + std::to_string(h1.size() + 1) +
          ", Actual: " + std::to_string(h1.size())},
         2},
        {"lengths that run into the next packet, by 3 and by 6 bytes: its magic cuts them",
         H264Framed,
         Cat({VPacket(h1, 1, 0, 0, 3), VPacket(h2, 2, 0, 0, 6), VPacket(h3, 3)}),
         {V(h3, 0, 3)},
         {"Len dismatch. Payloadlen:" + std::to_string(h1.size() + 3),
          "Len dismatch. Payloadlen:" + std::to_string(h2.size() + 6)},
         3,
         0},
        {"a length 2 short ends the packet there; the bytes after it are no packet",
         H264Framed,
         Cat({VPacket(h1, 1, 0, 0, -2), VPacket(h2, 2)}),
         {V(short2, 0, 1), V(h2, 0, 2)},
         {},
         2,
         0},
        {"a packet as large as the buffer is cut",
         H264Framed,
         VPacket(Nal(0x41, 155), 4),
         {V(Nal(0x41, 155), 0, 4)},
         {},
         1,
         0,
         200},
        {"a packet of 40 bytes or fewer is skipped silently",
         H264Framed,
         Cat({VideoMagic(), Fill(36, 0x33), VPacket(h2, 2), VideoMagic()}),
         {V(h2, 0, 2)},
         {},
         1},
        {"a payload without the 4-byte start code is dropped",
         H264Framed,
         Cat({VPacket(Bytes(h1.begin() + 1, h1.end()), 1), VPacket(h2, 2), VideoMagic()}),
         {V(h2, 0, 2)},
         {"pTestData is "},
         1},
        {"a packet under 45 bytes is dropped, not read into the next magic",
         H264Framed,
         Cat({VPacket({0, 0, 0, 1}, 1), VPacket(h2, 2), VideoMagic()}),
         {V(h2, 0, 2)},
         {"pTestData is 2C, pPacket is 0"},
         1},
        {"a full buffer keeps its last bytes, so a magic across the end is found",
         H264Framed,
         Cat({Fill(198, 0x44), VPacket(h3, 3), VideoMagic()}),
         {V(h3, 0, 3)},
         {"Content buffer full!!,3"},
         1,
         size_t(-1),
         200},
        {"raw H.264: junk dropped, SPS PPS IDR one unit, units start at SPS or slice",
         H264Raw,
         Cat({Fill(5, 0x33), Nal(0x67, 6), Nal(0x68, 3), Nal(0x07, 2), h1, h2, h3, Nal(0x67, 4)}),
         {V(Cat({Nal(0x67, 6), Nal(0x68, 3), Nal(0x07, 2), h1}), 0, 0), V(h2, 0, 0), V(h3, 0, 0)},
         {"pTestData is 5, pPacket is 0"}},
        {"framed MPEG-4: configuration and picture in one payload give two units; the last "
         "packet is cut without a magic after it",
         MPEG4Framed,
         Cat({VPacket(Cat({config, vop1}), 4, 2, 500), VPacket(vop2, 5, 2, 40000)}),
         {V(config, 2000, 4), V(vop1, 2000, 4), V(vop2, 2040, 5)},
         {},
         2,
         0},
        {"framed MPEG-4: a payload without a start code and a wrong length are skipped "
         "silently; a short plane (a placeholder) is not",
         MPEG4Framed,
         Cat({VPacket(Fill(20, 0x55), 1), VPacket(vop1, 2, 0, 0, 1), VPacket(Code4(0xB6, 2), 3),
              VPacket(vop2, 4), VideoMagic()}),
         {V(Code4(0xB6, 2), 0, 3), V(vop2, 0, 4)},
         {},
         3},
        {"raw MPEG-4: junk dropped, configuration first, VOP to VOP",
         MPEG4Raw,
         Cat({Fill(10, 0x66), config, vop1, vop2, vop3}),
         {V(config, 0, 0), V(vop1, 0, 0), V(vop2, 0, 0)},
         {}},
        {"audio packets with their format, each taken once its payload is in",
         AudioWalk,
         Cat({a1, a2, {0, 0, 1}}),
         {A(p1, 1), A(p2, 2)},
         {},
         0,
         3},
        {"audio stray bytes after a packet are skipped to the next magic",
         AudioWalk,
         Cat({a1, {0xAB, 0xCD, 0xEF}, a2, a3, AudioMagic()}),
         {A(p1, 1), A(p2, 2), A(p3, 3)},
         {stray}},
        {"an audio length that runs into the next packet drops it as before; one that "
         "holds an audio magic waits for the next",
         AudioWalk,
         Cat({Packet(p1, over), a2, a3, Packet(magicInside, Audio(4))}),
         {A(p3, 3)},
         {"Audio Token is not at corrent position. position:" +
          std::to_string(a1.size() + a2.size())},
         0,
         magicInside.size() + 40},
        {"an audio sequence number equal to the last is reported and used",
         AudioWalk,
         Cat({a2, Packet(p1, dup), AudioMagic()}),
         {A(p2, 2), A(p1, 2)},
         {"Audio Sequance ID isn't equal: Last 2, now 2"}},
        {"a huge audio length resynchronises at the next magic",
         AudioWalk,
         Cat({Packet(Fill(10, 1), huge), a2, a3, AudioMagic()}),
         {A(p2, 2), A(p3, 3)},
         {"Audio Token is not at corrent position. position:50"}},
        {"an audio packet that cannot fit the buffer resynchronises",
         AudioWalk,
         Cat({Packet(Fill(157, 2), beyond), a3, AudioMagic()}),
         {A(p3, 3)},
         {"Audio Token is not at corrent position."},
         0,
         4,
         200},
        {"junk at the start of the buffer is skipped to the first magic",
         AudioWalk,
         Cat({Fill(7, 0x99), a1, a2, AudioMagic()}),
         {A(p1, 1), A(p2, 2)},
         {"Audio Token is not at corrent position. position:7"}},
    };
}

} // namespace

// Every field holds a distinct value, so a field at the wrong offset shows up. The empty payload
// makes wire exactly the 40-byte header.
TEST(MediaPacketHeader, EncodesAndDecodesEveryFieldAtItsOffset)
{
    PacketSpec s;
    s.magic = kAudio;
    s.seq = 0x01020304;
    s.sec = 0xA0B0C0D0;
    s.usec = 999999;
    s.lengthSet = true;
    s.length = 0x11223344;
    s.tag = 4096;
    s.channels = 2;
    s.rate = 44100;
    s.bits = 16;
    const Bytes wire = Packet({}, s);
    const MediaPacketHeader h = MediaPacketHeader::Decode(wire.data());
    EXPECT_EQ(h.dwMagic, MediaPacketHeader::kAudioMagic);
    EXPECT_EQ(h.dwHeaderLen, 40u);
    EXPECT_EQ(h.dwPayloadLen, 0x11223344u);
    EXPECT_EQ(h.dwSequence, 0x01020304u);
    EXPECT_EQ(h.wFormatTag, 4096);
    EXPECT_EQ(h.wChannels, 2);
    EXPECT_EQ(h.wSampleRate, 44100);
    EXPECT_EQ(h.wBitsPerSample, 16);
    // The 999999 us becomes 999 ms, added to the seconds times 1000.
    EXPECT_EQ(h.Stamp(), 0xA0B0C0D0LL * 1000 + 999);
    // The buffer is prefilled with 0xEE so that equality proves Encode wrote each of the 40 bytes.
    Bytes back(40, 0xEE);
    h.Encode(back.data());
    EXPECT_EQ(back, wire);
}

TEST(MediaPacketReaders, FramingEdgeCases)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string said;
        // A chunk as large as the input feeds it in a single step.
        const FeedResult whole = Feed(c, c.input.size(), &said);
        EXPECT_FALSE(whole.stuck);
        EXPECT_EQ(whole.units, c.want);
        // Arrivals are counted for framed video only.
        if (c.kind == H264Framed || c.kind == MPEG4Framed) {
            EXPECT_EQ(whole.arrivals, c.arrivals);
        }
        if (c.left != size_t(-1)) {
            EXPECT_EQ(whole.left, c.left);
        }
        // An empty says list means the whole feed printed nothing at all.
        if (c.says.empty()) {
            EXPECT_EQ(said, "");
        }
        for (auto& text : c.says)
            EXPECT_NE(said.find(text), std::string::npos) << text << " in " << said;
        // Byte by byte the resume offsets and compaction must give the same.
        for (size_t chunk : {size_t(1), size_t(7)}) {
            // For the chunked runs only stuck and the units are checked. said is overwritten and
            // not compared.
            const FeedResult parts = Feed(c, chunk, &said);
            EXPECT_FALSE(parts.stuck);
            EXPECT_EQ(parts.units, c.want) << "chunks of " << chunk;
        }
    }
}
