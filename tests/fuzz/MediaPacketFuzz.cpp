// The three media packet readers over any body, appended in chunks through a
// worker-like content buffer. Each pass sees exactly the buffered bytes, so a
// read past them is caught; units must lie inside them, and a full buffer
// must always give something up. Into a buffer that never fills, the body
// fed in chunks must give exactly what it gives fed whole (raw MPEG-4
// aside); and the last
// framed packet cut is cut without a byte after it when its header says
// where it ends and no magic stands inside it.
//
// Input: kind byte, capacity byte, chunk-size byte, body.
#include "FuzzInit.h"
#include "../client/stream/MediaPacketTestUtil.h"

#include <string.h>

using namespace mediatest;

namespace {

enum { kH264Framed, kH264Raw, kMPEG4Framed, kMPEG4Raw, kAudio, kKinds };

// Room beyond the body in a buffer that never fills: an audio packet also
// needs room for the magic after it.
const uint32_t kSpare = 8;

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// A run's units, and where each lies in the body.
struct Run : FeedResult {
    std::vector<size_t> at;
};

// Hands the reader a copy of exactly the buffered bytes; dropped: the body
// bytes consumed before them. The units go to got, where they lie to at.
template <typename Reader, typename Read>
uint32_t Exact(const uint8_t* c, uint32_t n, size_t dropped, FeedResult& got,
               std::vector<size_t>& at, const Reader& reader, Read read)
{
    std::vector<uint8_t> exact(c, c + n);
    const uint32_t consumed = read(exact.data(), n);
    for (const MediaUnit& u : reader.Units()) {
        Check(u.pData >= exact.data() && u.dwLen <= n && u.pData + u.dwLen <= exact.data() + n);
        got.units.push_back(Got{Bytes(u.pData, u.pData + u.dwLen), u.llStamp, u.dwSequence,
                                u.wFormatTag, u.wChannels, u.wSampleRate});
        at.push_back(dropped + size_t(u.pData - exact.data()));
    }
    return consumed;
}

Run Feed(int kind, const Bytes& body, uint32_t cap, size_t chunk)
{
    Run run;
    size_t dropped = 0;
    CAudioPacketReader audio;
    const bool h264 = kind == kH264Framed || kind == kH264Raw;
    CVideoPacketReader video(h264 ? CVideoPacketReader::codecH264
                                  : CVideoPacketReader::codecMPEG4);
    video.SetForm(kind == kH264Raw || kind == kMPEG4Raw ? CVideoPacketReader::formRaw
                                                        : CVideoPacketReader::formFramed);
    static_cast<FeedResult&>(run) =
        Drive(body, cap, chunk, [&](const uint8_t* c, uint32_t n, uint32_t k, FeedResult& r) {
            uint32_t consumed;
            if (kind == kAudio) {
                consumed = Exact(c, n, dropped, r, run.at, audio,
                                 [&](const uint8_t* e, uint32_t len) { return audio.Walk(e, len, k); });
            } else {
                consumed = Exact(c, n, dropped, r, run.at, video,
                                 [&](const uint8_t* e, uint32_t len) { return video.Scan(e, len, k); });
                r.arrivals += video.Arrivals();
            }
            dropped += consumed;
            return consumed;
        });
    return run;
}

uint32_t Le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// Whether the packet at s of the body declares the payload from s + 40 to
// end, holds at least least bytes of it, and holds no magic after its start
// (video: nor the first bytes of one at its end; audio: in its payload).
bool CleanPacket(const Bytes& body, size_t s, size_t end, bool audio, size_t least)
{
    const uint8_t magic[4] = {0, 0, 1, uint8_t(audio ? 0xF6 : 0xF5)};
    if (s + 40 + least > end || memcmp(&body[s], magic, 4) != 0 || Le32(body, s + 8) != end - s - 40)
        return false;
    for (size_t q = s + (audio ? 40 : 1); q < end; ++q) {
        const size_t k = std::min<size_t>(4, end - q);
        if ((!audio || k == 4) && memcmp(&body[q], magic, k) == 0)
            return false;
    }
    return true;
}

// Framed kinds: when the last unit ends such a packet, the body up to its
// end gives every unit already.
void CheckPrompt(int kind, const Bytes& body, const Run& whole)
{
    if (whole.units.empty() || kind == kH264Raw || kind == kMPEG4Raw)
        return;
    const size_t n = whole.units.size();
    const size_t end = whole.at[n - 1] + whole.units[n - 1].data.size();
    // Its payload opens the unit, or the unit before it (an MPEG-4
    // configuration split off its picture).
    size_t start = whole.at[n - 1];
    if (kind == kMPEG4Framed && n > 1 && whole.at[n - 2] + whole.units[n - 2].data.size() == start)
        start = whole.at[n - 2];
    const size_t least = kind == kAudio ? 1 : kind == kH264Framed ? 5 : 4;
    if (start < 40 || !CleanPacket(body, start - 40, end, kind == kAudio, least))
        return;
    const Bytes head(body.begin(), body.begin() + long(end));
    const Run prompt = Feed(kind, head, uint32_t(head.size()) + kSpare, head.size());
    Check(prompt.units == whole.units);
}

} // namespace

RILO_FUZZ_INITIALIZE(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int kind = data[0] % kKinds;
    const uint32_t cap = 48 + (uint32_t(data[1]) << 4);
    const size_t chunk = 1 + data[2] % 97;
    const Bytes body(data + 3, data + size);

    Check(!Feed(kind, body, cap, chunk).stuck);
    const uint32_t roomy = uint32_t(body.size()) + kSpare;
    const Run whole = Feed(kind, body, roomy, body.size());
    const Run chunked = Feed(kind, body, roomy, chunk);
    Check(!whole.stuck && !chunked.stuck);
    // Raw MPEG-4 skips to its first configuration only when that is in the
    // buffer: a plane before it may be cut when the bytes come in pieces.
    if (kind != kMPEG4Raw)
        Check(chunked.units == whole.units && chunked.arrivals == whole.arrivals);
    CheckPrompt(kind, body, whole);
    return 0;
}
