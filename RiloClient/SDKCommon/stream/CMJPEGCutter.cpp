#include "stream/CMJPEGCutter.h"

#include "stream/MJPEGParse.h"

#include <cstring>

namespace {

const uint8_t kMarkerPrefix = 0xFF;
const uint8_t kSOI = 0xD8;
const uint8_t kEOI = 0xD9;
// A declared length shorter than a start and an end marker is none.
const uint32_t kShortestPicture = 4;

uint32_t Shifted(uint32_t pos, uint32_t drop)
{
    return pos > drop ? pos - drop : 0;
}

// Whether a marker met in scan data opens a segment (tables or the next
// scan of a progressive picture): not stuffing, a fill byte, a restart,
// a start or an end.
bool OpensSegment(uint8_t marker)
{
    const bool restart = marker >= 0xD0 && marker <= 0xD7;
    return marker != 0x00 && marker != 0x01 && marker != kMarkerPrefix && !restart &&
           marker != kSOI && marker != kEOI;
}

} // namespace

void CMJPEGCutter::Reset()
{
    *this = CMJPEGCutter();
}

uint32_t CMJPEGCutter::Cut(const uint8_t* buf, uint32_t len, Sink& sink)
{
    for (;;) {
        // Nothing past the declared end is looked at before the picture is
        // complete: what is cut does not depend on how the bytes arrive.
        const bool declared = m_eMode != kSeek && m_dwDeclared != 0;
        const uint32_t end = declared && DeclaredEnd() < len ? uint32_t(DeclaredEnd()) : len;
        const bool more =
            m_eMode == kHeaders ? WalkHeaders(buf, end) : ScanForMarkers(buf, end, sink);
        if (more)
            continue;
        if (!declared || DeclaredEnd() > len)
            break; // waiting for more bytes
        if (m_bEndSeen)
            Complete(buf, uint32_t(DeclaredEnd()), sink);
        else
            m_dwDeclared = 0; // it claims less than the picture holds
    }
    // Bytes after the last picture are kept: the part headers of the
    // picture to come are among them.
    const uint32_t drop = m_eMode == kSeek ? m_nRegion : m_nStart;
    m_nPos = Shifted(m_nPos, drop);
    m_nStart = Shifted(m_nStart, drop);
    m_nRegion = Shifted(m_nRegion, drop);
    return drop;
}

bool CMJPEGCutter::GiveUp()
{
    const bool lost = m_eMode != kSeek;
    Reset(); // the byte kept is examined afresh
    return lost;
}

uint64_t CMJPEGCutter::PictureRoom(uint32_t len) const
{
    if (m_eMode == kSeek)
        return 0;
    if (m_dwDeclared != 0)
        return DeclaredEnd();
    return uint64_t(len) + 1;
}

bool CMJPEGCutter::WalkHeaders(const uint8_t* buf, uint32_t end)
{
    for (;;) {
        const JpegStep step = NextJpegSegment(buf, end, m_nPos);
        switch (step.kind) {
        case jsNeedMore:
            return false;
        case jsSegment:
            m_nPos = uint32_t(step.next);
            break;
        case jsScan:
            m_nPos = uint32_t(step.next);
            m_eMode = kScanData;
            return true;
        case jsMalformed:
            // No segment where one must be: only start and end markers
            // are looked for from here.
            m_eMode = kLoose;
            return true;
        default:
            // An end or another start: the scan meets it at once.
            m_eMode = kScanData;
            return true;
        }
    }
}

bool CMJPEGCutter::ScanForMarkers(const uint8_t* buf, uint32_t end, Sink& sink)
{
    for (;;) {
        if (m_nPos >= end || end - m_nPos < 2)
            return false;
        const void* hit = std::memchr(buf + m_nPos, kMarkerPrefix, end - 1 - m_nPos);
        if (!hit) {
            m_nPos = end - 1;
            return false;
        }
        const uint32_t at = uint32_t(static_cast<const uint8_t*>(hit) - buf);
        const uint8_t marker = buf[at + 1];
        if (marker == kSOI) {
            OnStartMarker(buf, at, sink);
            return true;
        }
        if (marker == kEOI) {
            OnEndMarker(buf, at, sink);
            return true;
        }
        if (m_eMode == kScanData && OpensSegment(marker)) {
            m_nPos = at;
            m_eMode = kHeaders;
            return true;
        }
        m_nPos = at + 1;
    }
}

void CMJPEGCutter::OnStartMarker(const uint8_t* buf, uint32_t at, Sink& sink)
{
    const uint32_t window = at > kStampWindow ? at - kStampWindow : 0;
    const uint32_t from = m_nRegion > window ? m_nRegion : window;
    const char* headers = reinterpret_cast<const char*>(buf) + from;
    const int64_t stamp = ReadPartStamp(headers, at - from);
    const uint32_t declared = ReadPartLength(headers, at - from);
    // A picture not yet complete ends here, with what came after it.
    if (m_eMode != kSeek)
        sink.OnPicture(buf + m_nStart, at - m_nStart, m_llStamp);
    m_eMode = kHeaders;
    m_nStart = at;
    m_llStamp = stamp;
    m_dwDeclared = declared >= kShortestPicture ? declared : 0;
    m_bEndSeen = false;
    m_nPos = at + 2;
    m_nRegion = at + 2;
}

void CMJPEGCutter::OnEndMarker(const uint8_t* buf, uint32_t at, Sink& sink)
{
    m_nPos = at + 2;
    m_nRegion = at + 2;
    if (m_eMode == kSeek)
        return;
    if (m_dwDeclared == 0) {
        Complete(buf, at + 2, sink);
        return;
    }
    // Within the declared length: that length decides where it ends, so
    // bytes after the marker go with the picture.
    m_eMode = kLoose;
    m_bEndSeen = true;
}

void CMJPEGCutter::Complete(const uint8_t* buf, uint32_t end, Sink& sink)
{
    sink.OnPicture(buf + m_nStart, end - m_nStart, m_llStamp);
    m_eMode = kSeek;
    m_nPos = end;
    m_nRegion = end;
    m_dwDeclared = 0;
    m_bEndSeen = false;
}
