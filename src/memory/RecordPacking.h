#pragma once

#include <string>
#include <string_view>

#include "compare/RememberedFiles.h"

namespace pairwell {

// The records of a pair are kept packed in a few large BLOBs rather than a row each: SQLite
// then reads and writes a pair's 100k records in a few tens of milliseconds. A record is the
// path's length (LEB128), its bytes, the size (8 bytes), then each time as seconds (8 bytes)
// and nanoseconds (4 bytes, all ones for an unreadable time); numbers little-endian.

// Appends the record of path to chunk.
void PackRecord(std::string& chunk, std::string_view path, const RememberedFile& file);

// Appends every record of chunk to files (with RememberedFiles::append); false, with files
// holding what came before the fault, when chunk is not a whole number of well-formed records.
bool UnpackRecords(std::string_view chunk, RememberedFiles& files);

}  // namespace pairwell
