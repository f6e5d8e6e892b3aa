// Cuts JPEG pictures out of multipart content as it accumulates in a
// buffer, each as soon as it is complete: when the length its part headers
// declare is in and its end marker lies within it, or else at its end
// marker (a length that claims less than the picture holds is let go, so
// the end of the picture is not lost). The header segments after a start
// marker, and those between scans, are stepped over by their lengths, so
// markers inside them (an EXIF thumbnail's) neither cut nor end the
// picture. A picture that has not completed when the next start marker
// comes is cut there, with what follows it. Each picture gets the stamp of
// its own part headers, which stand between the previous picture and its
// start.
#ifndef RILO_CMJPEGCUTTER_H
#define RILO_CMJPEGCUTTER_H

#include <cstddef>
#include <cstdint>

class CMJPEGCutter {
public:
    // Where the cut pictures go.
    class Sink {
    public:
        // stamp: milliseconds from the part headers, 0 when they gave none.
        virtual void OnPicture(const uint8_t* data, uint32_t len, int64_t stamp) = 0;

    protected:
        ~Sink() = default;
    };

    // Part headers are looked for at most this far before a start marker.
    enum : uint32_t { kStampWindow = 4096 };

    // Forgets where the last call stopped: the buffer was emptied.
    void Reset();

    // Cuts the pictures that buf[0, len) completes, scanning only the bytes
    // the last call left unexamined, and returns how many leading bytes the
    // caller drops (moving the rest to the front) before appending more.
    uint32_t Cut(const uint8_t* buf, uint32_t len, Sink& sink);

    // The buffer is full after a Cut and cannot grow: the picture in
    // progress can never complete. The caller drops all but the last byte
    // (it may be the first half of a marker), and the next start marker is
    // waited for. True when a picture begun was lost (not the rest of one
    // given up before).
    bool GiveUp();

    // The bytes a buffer needs to hold the picture in progress: up to the
    // length its part headers declare, or, without one, more than the len
    // bytes held. 0 when no picture is in progress.
    uint64_t PictureRoom(uint32_t len) const;

private:
    enum Mode {
        kSeek,     // no picture in progress: looking for a start marker
        kHeaders,  // walking the picture's marker segments by their lengths
        kScanData, // in scan data: a marker other than a restart ends it
        kLoose,    // only start and end markers count (no walk possible, or
                   // past the end of a picture whose length decides)
    };

    bool WalkHeaders(const uint8_t* buf, uint32_t end);
    bool ScanForMarkers(const uint8_t* buf, uint32_t end, Sink& sink);
    void OnStartMarker(const uint8_t* buf, uint32_t at, Sink& sink);
    void OnEndMarker(const uint8_t* buf, uint32_t at, Sink& sink);
    void Complete(const uint8_t* buf, uint32_t end, Sink& sink);
    uint64_t DeclaredEnd() const { return uint64_t(m_nStart) + m_dwDeclared; }

    Mode m_eMode = kSeek;
    uint32_t m_nPos = 0;       // next byte to examine
    uint32_t m_nStart = 0;     // start of the picture in progress (not kSeek)
    uint32_t m_nRegion = 0;    // where the next picture's part headers may begin
    int64_t m_llStamp = 0;     // of the picture in progress
    uint32_t m_dwDeclared = 0; // the length its part headers declare
    bool m_bEndSeen = false;   // its end marker lies within that length
};

#endif
