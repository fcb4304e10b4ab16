// LZH stream codec: LZ77 over an 8,192-byte window with matches of 3 to 256 bytes, coded with
// static Huffman codes sent in front of each block (the lh5 bit stream of the LHA archiver).
// The compressed form is a signed 32-bit little-endian uncompressed length followed by the bit
// stream. Every call keeps its working state to itself, so calls may run in several threads at
// once (each on its own streams).
#pragma once

#include <QtGlobal>

#include <functional>

#include "platform/rtl/exceptions.h"

class TStream;
class TMemoryStream;

// Raised for a compressed stream that cannot be expanded: "Stream is corrupt".
LV_DECLARE_EXCEPTION(ECompressorError, EStreamError);

// Progress report: the caller's value and the source stream's current position.
using TCodecProgress = std::function<void(void *callerValue, qint64 sourcePosition)>;

// Compresses the bytes from the source's position to its end into the target at its position:
// the length (4 bytes), then the bit stream. The source is left at its end. Raises
// ECompressorError when the input is longer than the 32-bit length field can state.
void CompressStream(TMemoryStream &source, TStream &target, const TCodecProgress &progress = {},
                    void *callerValue = nullptr);

// Reads the length at the source's position and the bit stream behind it up to the source's
// end, and writes exactly that many bytes to the target at its position. The source is left at
// its end. Raises ECompressorError "Stream is corrupt" when the code tables are not complete
// prefix codes, when the bit stream runs out before the length is reached, when the stated
// length is more than the input could possibly produce, or when a match reaches back before the
// first byte; the target then holds what was written so far.
void ExpandStream(TMemoryStream &source, TStream &target, const TCodecProgress &progress = {},
                  void *callerValue = nullptr);
