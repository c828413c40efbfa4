// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/FileReader.h"
#include "platform/FileSystemServices.h"
#include "platform/UniqueFd.h"

namespace pairwell {

class PosixFileSystem;

// Files written from readers beside their targets below one root, flushed together and put in
// place one by one later, by the rules of a copy batch: the far half of a batch whose sources
// lie on another machine. Destroying it removes every copy not put in place.
class StagedWrites {
  public:
    StagedWrites(PosixFileSystem& fs, std::string root);
    ~StagedWrites();
    StagedWrites(const StagedWrites&) = delete;
    StagedWrites& operator=(const StagedWrites&) = delete;

    // Writes from into a temporary beside below's target, neither flushed nor put in place,
    // as key. The missing folders of below are made first, level by level from the root, each
    // with at most folders[level]'s bits (no more levels than given). Copied when staged;
    // nothing is left behind else.
    CopyResult stage(std::uint32_t key, FileReader& from, const std::string& below,
                     const CopyExpectation& expectation,
                     const std::vector<std::optional<std::uint32_t>>& folders,
                     const CopyWatch& watch);
    // Flushes the copies of keys and every name put in place since the last flush (one flush
    // of a whole file system where that reaches its disk, else each file and folder): 0, or
    // the errno of the flush that failed, whose copies of keys are then removed.
    int flush(const std::vector<std::uint32_t>& keys);
    // Puts the copy of key in its target's place once flushed, by the rules of copyFile; its
    // name is on the disk once a later flush answered.
    CopyResult commit(std::uint32_t key);
    // Removes the copy of key, and the folders made for copies never put in place that are
    // left empty.
    void discard(std::uint32_t key);

  private:
    struct Folder;
    struct Entry;
    Folder* folderOf(const std::string& below, std::string& leaf);
    void makeFolders(const std::string& below,
                     const std::vector<std::optional<std::uint32_t>>& folders);
    void removeMadeFolders(const std::string& below);

    PosixFileSystem& fs_;
    std::string root_;
    std::map<std::string, std::unique_ptr<Folder>> folders_;  // by their path below the root
    std::map<std::uint32_t, std::unique_ptr<Entry>> entries_;
    std::map<dev_t, Fd> devices_;    // a handle of each file system written to
    std::set<std::string> made_;     // folders made here, below the root
    std::set<std::string> reached_;  // of those, the ones a copy was put in place below
};

}  // namespace pairwell
