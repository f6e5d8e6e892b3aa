// The MJPEG cutter with its frame-size scan and stamp lookup on any content,
// fed in chunks as the HTTP worker appends them. Into a buffer that never
// fills it must cut exactly what one pass over the whole content cuts; the
// pictures are pieces of the content in order, each ending where its
// end marker, the next start marker or its part's declared length says,
// the last only once an end marker lies within it; each is cut as soon as
// the bytes it ends with are in; into a small buffer it must never stall.
//
// Input: chunk-size byte, capacity byte, content.
#include "FuzzInit.h"
#include "stream/MJPEGParse.h"
#include "stream/MjpegTestUtil.h"

#include <string.h>

using namespace mjpegtest;

RILO_FUZZ_INITIALIZE(false)

namespace {

bool PairAt(const Bytes& b, size_t at, uint8_t second)
{
    return at + 2 <= b.size() && b[at] == 0xFF && b[at + 1] == second;
}

// Whether part headers before the picture at pos declare len bytes, read
// where the cutter may read them: from after the previous picture's start
// (or end, or an end marker after that start) up to pos, within its window.
bool Declares(const Bytes& content, size_t prevStart, size_t prevEnd, size_t pos, size_t len)
{
    const size_t window = pos > CMJPEGCutter::kStampWindow ? pos - CMJPEGCutter::kStampWindow : 0;
    std::vector<size_t> from = {prevStart, prevEnd};
    for (size_t i = prevStart; i + 1 < pos; ++i)
        if (PairAt(content, i, 0xD9))
            from.push_back(i + 2);
    for (size_t f : from) {
        f = std::min(std::max(f, window), pos);
        if (ReadPartLength(reinterpret_cast<const char*>(content.data()) + f, pos - f) == len)
            return true;
    }
    return false;
}

// Where the picture cut as c ends in content, found at or after prevEnd;
// traps when it is not there or ends where nothing says a picture ends:
// its end marker, the next start marker, or a declared length that holds
// an end marker (one that claims less cuts no picture short).
size_t CheckCut(const Bytes& content, size_t prevStart, size_t prevEnd, const Cut& c)
{
    const void* found =
        memmem(content.data() + prevEnd, content.size() - prevEnd, c.data.data(), c.data.size());
    if (!found || c.data.size() < 2 || c.data[0] != 0xFF || c.data[1] != 0xD8 || c.stamp < 0)
        __builtin_trap();
    const size_t pos = size_t(static_cast<const uint8_t*>(found) - content.data());
    const size_t end = pos + c.data.size();
    const uint8_t eoi[] = {0xFF, 0xD9};
    if (!PairAt(c.data, c.data.size() - 2, 0xD9) && !PairAt(content, end, 0xD8) &&
        (!Declares(content, prevStart, prevEnd, pos, c.data.size()) ||
         !memmem(c.data.data() + 2, c.data.size() - 2, eoi, sizeof eoi)))
        __builtin_trap();
    int w = 0, h = 0;
    if (ScanJpegFrameSize(c.data.data(), c.data.size(), &w, &h) &&
        (w < 1 || h < 1 || w > 65535 || h > 65535))
        __builtin_trap();
    return end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t chunk = 1 + data[0] % 97;
    const Bytes content(data + 2, data + size);
    const uint32_t roomy = uint32_t(content.size() + 1);

    CutHarness whole(roomy), chunked(roomy), small(16 + uint32_t(data[1]) * 8);
    whole.Feed(content, content.size());
    chunked.Feed(content, chunk);
    small.Feed(content, chunk);
    if (!(chunked.cuts == whole.cuts) || small.stalls != 0)
        __builtin_trap();
    size_t start = 0, at = 0;
    for (const Cut& c : whole.cuts) {
        const size_t end = CheckCut(content, start, at, c);
        start = end - c.data.size() + 2;
        at = end;
    }
    // The last picture is cut without waiting for anything after it but
    // the start marker that may end it.
    if (!whole.cuts.empty()) {
        const Bytes head(content.begin(), content.begin() + long(std::min(at + 2, content.size())));
        CutHarness prompt(roomy);
        prompt.Feed(head, head.size());
        if (!(prompt.cuts == whole.cuts))
            __builtin_trap();
    }
    if (ReadPartStamp(reinterpret_cast<const char*>(content.data()), content.size()) < 0)
        __builtin_trap();
    return 0;
}
