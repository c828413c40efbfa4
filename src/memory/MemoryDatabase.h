// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>

#include "memory/SyncMemory.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pairwell {

// The memory's database file as the pair memory and the hash cache both open it: the pair
// memory's layout is the file's layout, so whichever of them first writes an empty file lays
// it out, and the file's version rules hold for both.
class MemoryDatabase {
  public:
    explicit MemoryDatabase(std::string path) : path_(std::move(path)) {}
    ~MemoryDatabase();
    MemoryDatabase(const MemoryDatabase&) = delete;
    MemoryDatabase& operator=(const MemoryDatabase&) = delete;

    sqlite3* db() const { return db_; }
    // Opened to write, which made the file and its layout where missing.
    bool forWriting() const { return forWriting_; }
    // The version of the layout opened: older than kSchemaVersion only when opened to read.
    int version() const { return version_; }

    // Done, or why the file cannot be used; create makes the file and lays it out (or upgrades
    // it) and checks its whole structure first. With begin (and create), Done comes with a write
    // transaction open for the caller to commit, the layout of a new file made in it: one
    // commit, and its flushes, instead of two.
    MemoryStatus open(bool create, bool begin = false);
    bool exec(const char* sql);
    // The status for the statement that just failed.
    MemoryStatus failure(const std::string& what) const;
    MemoryStatus corrupt(const std::string& reason) const;
    static MemoryStatus noMemoryYet();

  private:
    MemoryStatus checkLayout(bool create);
    bool readLayout(int& version, int& tables);
    MemoryStatus bringLayoutUp();

    std::string path_;
    sqlite3* db_ = nullptr;
    bool forWriting_ = false;
    bool begin_ = false;  // the layout made is left uncommitted, in the caller's transaction
    int version_ = 0;
};

// One prepared statement, finalized at the end of its scope. A failed preparation's reason is
// the connection's only until its next call: check ok() before preparing another.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }
    int step();

  private:
    sqlite3_stmt* statement_ = nullptr;
};

std::string Quoted(const std::string& path);
MemoryStatus Status(MemoryState state, std::string message = {});
MemoryStatus SystemFailure(const std::string& what, int error);
// Makes folder and any missing parent, each new one private to the user.
bool MakeFolders(const std::string& folder);
void BindBytes(sqlite3_stmt* statement, int column, const std::string& bytes);

}  // namespace pairwell
