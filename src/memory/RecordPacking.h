// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "compare/RememberedFiles.h"

namespace pairwell {

// The records of a pair are kept packed in a few large BLOBs rather than a row each: SQLite
// then reads and writes a pair's 100k records in a few tens of milliseconds. Numbers are
// little-endian; a varint is LEB128, a signed one zigzagged first.
enum class Packing {
    // Each record whole: the path's length (varint), its bytes, the size (8 bytes), then each
    // time as seconds (8 bytes) and nanoseconds (4 bytes, all ones for an unreadable time).
    // Only read, in memories written before Shared.
    Whole = 1,
    // A quarter of the bytes, as paths sorted by folder share most of their bytes and both
    // sides mostly hold the same time: the bytes the path shares with the chunk's previous
    // one (varint), the length of the rest (varint), the rest, the size (varint), a flags
    // byte (kTime1Readable, kTime2Readable, kTime2AsTime1), then each time readable and not
    // told by a flag as seconds (signed varint) and nanoseconds (4 bytes). A chunk's first
    // record shares nothing, so that every chunk reads alone.
    Shared = 2,
};

// Packs records one after another into a chunk, the Shared way.
class RecordPacker {
  public:
    // Appends the record of path to chunk.
    void pack(std::string& chunk, std::string_view path, const RememberedFile& file);
    // The next record starts a new chunk.
    void startChunk() { previous_.clear(); }

  private:
    std::string previous_;
};

// Appends every record of chunk to files (with RememberedFiles::append); false, with files
// holding what came before the fault, when chunk is not a whole number of well-formed records.
bool UnpackRecords(std::string_view chunk, Packing packing, RememberedFiles& files);

}  // namespace pairwell
