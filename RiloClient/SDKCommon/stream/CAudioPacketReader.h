#ifndef RILO_CAUDIOPACKETREADER_H
#define RILO_CAUDIOPACKETREADER_H

#include "stream/MediaPacketHeader.h"

#include <cstdint>
#include <vector>

// Walks an "audio/ACAS" body packet by packet. A packet is taken as soon as
// its payload has arrived, unless an audio magic stands inside it (an
// overstated length that runs into the next packet): such a packet is
// taken only when the next magic stands right after its payload, otherwise
// the walk resynchronises at the next audio magic and the packet is
// dropped. Bytes after a packet taken that are no magic are skipped up to
// the next one. A length that can never fit the content buffer is a
// framing error too.
// Sequence numbers must rise; one that does not is only reported.
//
// The stream calls Walk after every append to its content buffer; Walk
// returns the bytes to drop from the front (the rest moves to the front).
// The units point into the buffer and must be used before that move.
class CAudioPacketReader {
public:
    CAudioPacketReader();

    // A new connection or decoder start: the previous sequence number is 0.
    void Reset() { m_dwLastSequence = 0; }
    uint32_t LastSequence() const { return m_dwLastSequence; }

    // Walks content[0, len) of a buffer of capacity cap; returns the bytes
    // to drop from its front.
    uint32_t Walk(const uint8_t* content, uint32_t len, uint32_t cap);
    // The packets of the last Walk, in stream order, with their header's
    // format fields.
    const std::vector<MediaUnit>& Units() const { return m_units; }

private:
    // Whether an audio magic begins in the payload of the whole-byte packet.
    static bool HoldsMagic(const uint8_t* packet, uint32_t whole);
    // Where to go on after a framing fault found at from: the next audio
    // magic at or after from, or, when there is none, the start of the
    // last bytes that may still begin one. Sets *found.
    static uint32_t Resync(const uint8_t* content, uint32_t len, uint32_t from, bool* found);
    void Take(const uint8_t* packet);

    uint32_t m_dwLastSequence;
    std::vector<MediaUnit> m_units;
};

#endif
