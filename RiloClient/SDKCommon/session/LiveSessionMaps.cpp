/*
 * Turns a stream's event word into the category and code that the application's handler receives,
 * and keeps recording intervals within their limits. A word is split into a kind (low 16 bits) and
 * a signed code (high 16 bits). Connection events go through the video or audio map. Recording
 * events go through one shared map, which also says whether the recorder stops before the handler
 * runs. Video first checks its own picture codes, then falls back to the connection codes it
 * shares with audio.
 */
#include "session/LiveSessionMaps.h"

#include "stream/CHTTPMJPStrm.h"
#include "stream/CQueuedVisStrm.h"

#include <cstdint>

namespace livemaps {

namespace {

// Kind 1 codes 1 to 7 and 10 to 12, the same for video and audio.
bool MapConnectionCode(int code, int* out)
{
    // Codes 1 and 2 both become 1. Codes 3 to 7 move down by one (3 gives 2, 7 gives 6). Codes 10
    // to 12 pass through unchanged.
    if (code == 1 || code == 2)
        *out = 1;
    else if (code >= 3 && code <= 7)
        *out = code - 1;
    else if (code >= 10 && code <= 12)
        *out = code;
    else
        return false;
    return true;
}

// Every recording event stops the recorder before the handler is called; only a start (code 3)
// leaves it running.
bool MapRecordingEvent(int code, EventAction* out)
{
    *out = {kCategoryRecording, 0, true};
    switch (code) {
    case -1:
        out->nCode = kRecordWriteError;
        return true;
    case 2:
    case 4:
        out->nCode = kRecordStopped;
        return true;
    case 3:
        out->nCode = kRecordStarted;
        out->bStopRecorder = false;
        return true;
    case 5:
        out->nCode = kRecordDiskReserve;
        return true;
    case 6:
        out->nCode = kRecordSpaceQuery;
        return true;
    default:
        return false;
    }
}

} // namespace

int EventCode(unsigned long event)
{
    // For example, 0xFFFF0002 gives code -1 and kind 2, which maps to a write error.
    return int16_t(uint16_t(uint32_t(event) >> 16));
}

unsigned EventKind(unsigned long event)
{
    return uint32_t(event) & 0xFFFFu;
}

bool MapVideoEvent(unsigned long event, EventAction* out)
{
    const int code = EventCode(event);
    switch (EventKind(event)) {
    case kEventConnection:
        *out = {kCategoryVideo, 0, false};
        // A code of 0 is delivered to the handler as video code 0.
        if (code == 0)
            return true;
        // The picture codes are checked before the shared connection map; a code that neither
        // matches is not delivered.
        if (code == CHTTPMJPStrm::kEventSizeChanged) {
            out->nCode = kVideoSizeChanged;
            return true;
        }
        if (code == CHTTPMJPStrm::kEventPictureTooLarge) {
            out->nCode = kVideoPictureTooLarge;
            return true;
        }
        if (code == CQueuedVisStrm::kEventUndecodable) {
            out->nCode = kVideoUndecodable;
            return true;
        }
        return MapConnectionCode(code, &out->nCode);
    case kEventRecording:
        return MapRecordingEvent(code, out);
    default:
        return false;
    }
}

bool MapAudioEvent(unsigned long event, EventAction* out)
{
    switch (EventKind(event)) {
    case kEventConnection:
        *out = {kCategoryAudio, 0, false};
        // Unlike video, an unknown connection code still reaches the handler, as code 0.
        if (!MapConnectionCode(EventCode(event), &out->nCode))
            out->nCode = 0;
        return true;
    case kEventRecording:
        return MapRecordingEvent(EventCode(event), out);
    default:
        return false;
    }
}

void ClampRecordingInterval(long* value, long* kind)
{
    struct Range {
        long kind, max, fallback;
    };
    static const Range ranges[] = {{0, 14399, 1800}, {1, 239, 30}, {16, 2047, 1024}, {17, 2, 1}};
    // An unknown kind falls back to the first entry, so it is kept as kind 0.
    const Range* r = &ranges[0];
    for (const Range& c : ranges)
        if (c.kind == *kind)
            r = &c;
    *kind = r->kind;
    // A value of zero, a negative value or one above the kind's maximum takes the default: kind 1
    // with 500 becomes 30.
    if (*value < 1 || *value > r->max)
        *value = r->fallback;
}

} // namespace livemaps
