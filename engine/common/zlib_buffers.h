// zlib streams between caller-owned growing buffers: the text fragments of
// "_b" are compressed at insertion (ZCompressAppend onto the temp bin, written
// by ISA-L's igzip or libdeflate) and inflated by the stored-document readers (ZDecompressInto into
// a connection's text buffer, by libdeflate when the whole output fits its
// first room, else by zlib). The buffer's size() is its capacity; the bytes
// in use are counted separately by the caller. Thread-safe (no shared state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// libdeflate compression levels by index: 0 none (stored blocks), 1 fastest
// (level 1), 2 the usual default (6), 3 best of the fast levels (9). The
// fastest index is written by igzip's level 0 from 64 bytes on, and by
// libdeflate's level 1 below that.
int ZLevelFromIndex(int LevelIndex);

// Deflates Source[0, SourceLen) as one zlib stream and appends it at
// Buffer[Used]; the same input gives the same bytes on one machine. The output room is (n + n/10 +
// 267) rounded down to a multiple of 256, or libdeflate's bound for n when that is larger; the
// buffer grows by GrowthStep, or to exactly the needed size when one step is
// not enough. On success Used grows by Compressed. False when the compressor
// cannot be set up or memory runs out (Buffer and Used then keep the bytes
// before the call).
bool ZCompressAppend(const uint8_t* Source, size_t SourceLen, size_t GrowthStep, int LevelIndex,
                     size_t& Used, std::vector<uint8_t>& Buffer, size_t& Compressed);

// Inflates one zlib stream Source[0, SourceLen) into Buffer from offset 0.
// First try: the whole stream in one call, into a room of the largest of
// ExpectedLen, four times the source length rounded up to 256 and the
// buffer's size (never past MaxLen). When that fails, ExpectedLen (0 =
// unknown) sizes the first room of a step-by-step inflate; the room then
// grows by the source length rounded up to 256 each time the output is full. MaxLen
// (0 = no cap) caps the output: inflating stops once MaxLen bytes are out.
// Returns the decompressed length (Length is set too), or -1 when the stream
// is corrupt, truncated (inflate makes no progress before its end) or memory
// runs out; a corrupt fragment never makes the call loop or grow without end.
int64_t ZDecompressInto(const uint8_t* Source, size_t SourceLen, size_t ExpectedLen,
                        std::vector<uint8_t>& Buffer, size_t& Length, size_t MaxLen = 0);

// The two inflaters ZDecompressInto chooses between, each usable alone.
// ZInflateWhole: libdeflate, the whole stream in one call into Buffer[0,
// Room) (the buffer first grows to Room as EnsureRoom does, by GrowthStep or
// to exactly Room); false when the output does not fit Room, the stream is
// damaged or memory runs out. Bytes after the stream's end are ignored.
bool ZInflateWhole(const uint8_t* Source, size_t SourceLen, size_t Room,
                   std::vector<uint8_t>& Buffer, size_t GrowthStep, size_t& Length);
// ZInflateSteps: zlib, step by step from a first room of FirstRoom (capped by
// MaxLen), growing by the source length rounded up to 256; returns and caps
// as ZDecompressInto does.
int64_t ZInflateSteps(const uint8_t* Source, size_t SourceLen, size_t FirstRoom,
                      std::vector<uint8_t>& Buffer, size_t& Length, size_t MaxLen = 0);
