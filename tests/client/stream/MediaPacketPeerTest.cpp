// The readers on what the emulated camera serves: packets of elementary
// streams that ffmpeg makes at test time, framed and raw, and u-law audio
// with framing faults. ffprobe judges the H.264 units.
#include "DiagCapture.h"
#include "HttpEmulator.h"
#include "MediaPacketTestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using namespace mediatest;

namespace {

// Runs cmd through popen and returns all it wrote to stdout. A nonzero status from pclose adds a
// non-fatal failure naming the command and its output, yet that output is still returned, so a
// caller comparing it sees the mismatch too. If popen itself fails the result is empty and nothing
// is reported.
std::string Shell(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // fread returns 0 at the end of the output or on an error, and either ends the loop.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (pclose(p) != 0)
        ADD_FAILURE() << "failed: " << cmd << "\n" << out;
    return out;
}

// A file that cannot be opened gives empty bytes, because the stream iterator then starts at its
// end.
Bytes ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The body of one GET on loopback, read until the camera closes (at most 20 s).
Bytes GetBody(int port, const std::string& path)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Bytes all;
    // When connect fails nothing is sent, and the function returns an empty body.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string req = "GET " + path + " HTTP/1.1\r\nHost: camera\r\n\r\n";
        if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
            pollfd p{fd, POLLIN, 0};
            uint8_t buf[65536];
            // Each wait allows 20000 ms. The loop stops when a wait times out, when recv returns 0
            // at the camera's close, or on a receive error.
            while (poll(&p, 1, 20000) == 1) {
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                all.insert(all.end(), buf, buf + n);
            }
        }
    }
    close(fd);
    // The body is everything after the first CRLF CRLF. With no such mark, as when there was no
    // reply at all, the result is empty. Any chunk framing is left in the body.
    static const uint8_t kEnd[] = {'\r', '\n', '\r', '\n'};
    auto it = std::search(all.begin(), all.end(), kEnd, kEnd + 4);
    return it == all.end() ? Bytes() : Bytes(it + 4, all.end());
}

// Payloads are joined in order, so comparing the result with the source file checks that no byte
// was lost, repeated or moved.
Bytes Joined(const std::vector<Got>& units)
{
    Bytes out;
    for (auto& u : units)
        out.insert(out.end(), u.data.begin(), u.data.end());
    return out;
}

class MediaPacketPeer : public ::testing::Test {
protected:
    // Each test writes the three sources into m_cam.Dir() again. m_cam is a member, so it exists
    // before SetUp runs, and the routes below name these files.
    void SetUp() override
    {
        // -frames:v 60 stops the output at 60 frames, which is 2 s at 30 fps, although the source
        // lasts 2.5 s.
        const std::string src =
            "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2.5 -frames:v 60 ";
        // -g 30 gives two groups of pictures in 60 frames. repeat-headers=1 makes x264 write its
        // parameter sets before each keyframe instead of once.
        Shell("ffmpeg -v error -y " + src +
              "-c:v libx264 -profile:v baseline -g 30 -x264-params repeat-headers=1 -f h264 " +
              m_cam.Dir() + "/a.h264");
        // -bf 0 keeps the pictures in source order. -g 30 again gives two groups, hence the two
        // configurations the MPEG-4 test counts.
        Shell("ffmpeg -v error -y " + src + "-c:v mpeg4 -bf 0 -g 30 -f m4v " + m_cam.Dir() +
              "/a.m4v");
        // 1 s at 8000 Hz with one u-law byte per sample is 8000 bytes, the size the audio test
        // asserts.
        Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 "
              "-c:a pcm_mulaw -f mulaw " +
              m_cam.Dir() + "/a.ul");
    }

    // The whole body is fetched first, then fed in 8192-byte steps into a buffer of cap bytes.
    FeedResult Video(CVideoPacketReader::Codec codec, CVideoPacketReader::Form form,
                     const std::string& path, uint32_t cap)
    {
        CVideoPacketReader reader(codec);
        reader.SetForm(form);
        return DriveVideo(reader, GetBody(m_cam.Port(), path), cap, 8192);
    }

    // The audio faults are keyed by packet index: packet 3 carries sequence 2, packet 9 is
    // followed by stray bytes, packet 20 declares length 4294967295, and packet 30 is never sent.
    testsupport::HttpEmulator m_cam{R"({"routes": {
      "/h264": {"body": {"generator": "media_packets:acvs", "args":
                {"file": "a.h264", "stamp_base": 1000, "seq_start": 100}}},
      "/h264raw": {"content_type": "video/h264", "body": {"generator": "media_packets:acvs",
                "args": {"file": "a.h264", "framed": false, "trailer_hex": "0000000141"}}},
      "/m4v": {"body": {"generator": "media_packets:acvs", "args":
                {"file": "a.m4v"}}},
      "/m4vraw": {"content_type": "video/mp4v-es", "body": {"generator": "media_packets:acvs",
                "args": {"file": "a.m4v", "framed": false, "trailer_hex": "000001b6"}}},
      "/audio": {"body": {"generator": "media_packets:acas", "args":
                {"file": "a.ul", "packet_bytes": 160, "tag": 1, "stamp_base": 5,
                 "interval_ms": 20, "end_magic": true,
                 "faults": {"3": {"seq": 2}, "9": {"stray_hex": "abcdef"},
                            "20": {"length": 4294967295}, "30": {"drop": true}}}}}}})"};
};

} // namespace

TEST_F(MediaPacketPeer, FramedAndRawH264AreCutIntoAccessUnits)
{
    // 0x60000 is a buffer of 393216 bytes.
    const FeedResult framed =
        Video(CVideoPacketReader::codecH264, CVideoPacketReader::formFramed, "/h264", 0x60000);
    // The last too, with no magic after it.
    ASSERT_EQ(framed.units.size(), 60u);
    EXPECT_EQ(framed.arrivals, 60u);
    EXPECT_EQ(framed.left, 0u);
    for (size_t i = 0; i < framed.units.size(); ++i) {
        EXPECT_EQ(framed.units[i].seq, 100 + i);
        // A base of 1000 s at 1000 per second gives 1000000.
        EXPECT_EQ(framed.units[i].stamp, 1000000); // no fps: every packet at the base
    }
    // The units, back to back, are a stream ffmpeg decodes to all 60 pictures.
    const std::string joined = m_cam.Dir() + "/joined.h264";
    const Bytes bytes = Joined(framed.units);
    std::ofstream(joined, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // csv=p=0 prints only the count, so the expected output is the number followed by a newline.
    EXPECT_EQ(Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=nb_read_frames -of csv=p=0 " +
                    joined),
              "60\n");

    const FeedResult raw =
        Video(CVideoPacketReader::codecH264, CVideoPacketReader::formRaw, "/h264raw", 0x60000);
    EXPECT_EQ(raw.units.size(), 60u);
    // The body is the file followed by its trailer. The joined units equal the file alone, so the
    // trailer ends the last unit without becoming part of any unit.
    EXPECT_EQ(Joined(raw.units), ReadAll(m_cam.Dir() + "/a.h264"));
}

TEST_F(MediaPacketPeer, FramedAndRawMPEG4GiveTheStreamBack)
{
    const Bytes file = ReadAll(m_cam.Dir() + "/a.m4v");
    const FeedResult framed =
        Video(CVideoPacketReader::codecMPEG4, CVideoPacketReader::formFramed, "/m4v", 524288);
    // Two configurations (one per GOP) split off their pictures.
    EXPECT_EQ(framed.units.size(), 62u);
    // There is one framed packet per picture, 60 in all, although 62 units come out of them.
    EXPECT_EQ(framed.arrivals, 60u);
    EXPECT_EQ(Joined(framed.units), file);
    const FeedResult raw =
        Video(CVideoPacketReader::codecMPEG4, CVideoPacketReader::formRaw, "/m4vraw", 524288);
    // The second configuration travels at the end of the picture before it.
    EXPECT_EQ(raw.units.size(), 61u);
    EXPECT_EQ(Joined(raw.units), file);
}

TEST_F(MediaPacketPeer, AudioPacketsSurviveFramingFaults)
{
    const Bytes file = ReadAll(m_cam.Dir() + "/a.ul");
    ASSERT_EQ(file.size(), 8000u);
    CAudioPacketReader reader;
    testsupport::CaptureDiagOut();
    // Chunks of 1000 bytes make packets straddle feeds, while the 65536-byte buffer holds many
    // packets at once.
    const FeedResult got = DriveAudio(reader, GetBody(m_cam.Port(), "/audio"), 65536, 1000);
    const std::string said = testsupport::TakeDiagOut();
    EXPECT_FALSE(got.stuck);
    // Lost: 20 (huge length), 30 (never sent). 8 is whole before the stray
    // bytes after it, which are skipped.
    std::vector<size_t> want;
    // 8000 / 160 gives 50 packets, of which 48 should arrive.
    for (size_t i = 0; i < 50; ++i)
        if (i != 20 && i != 30)
            want.push_back(i);
    ASSERT_EQ(got.units.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        const size_t i = want[k];
        SCOPED_TRACE(i);
        // The payload of packet i is file bytes 160·i to 160·i+160. For i = 21 that is 3360 to
        // 3520, so losing packet 20 shifted nothing after it.
        EXPECT_EQ(got.units[k].data, Bytes(file.begin() + i * 160, file.begin() + i * 160 + 160));
        // The reader passes on packet 3's repeated sequence 2 as it came, and also reports it (the
        // first diagnostic checked below).
        EXPECT_EQ(got.units[k].seq, i == 3 ? 2u : i);
        // A base of 5 s is 5000 ms, plus 20 ms per packet, so packet 49 is at 5980.
        EXPECT_EQ(got.units[k].stamp, int64_t(5000 + 20 * i));
        EXPECT_EQ(got.units[k].tag, 1);
        EXPECT_EQ(got.units[k].rate, 8000);
    }
    // The texts are matched exactly as the reader prints them, spelling included.
    EXPECT_NE(said.find("Audio Sequance ID isn't equal: Last 2, now 2"), std::string::npos);
    EXPECT_NE(said.find("Audio Token is not at corrent position."), std::string::npos);
}
