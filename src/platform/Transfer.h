// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Side.h"

namespace pairwell {

// Moves files from one side onto another, by the rules of FileSystemServices::copyFile (a
// temporary beside the target, flushed, put in place by a rename that replaces only what the
// expectation allows). Between two sides of this machine served alike it is the services' own
// copy (the kernel's in-place copy, the batches); between any others the bytes go through a
// reader of the source side into the target side's writeFile.
class Transfer {
  public:
    Transfer(Side& from, Side& to);

    Side& from() const { return from_; }
    Side& to() const { return to_; }
    // The services both sides are served by, where they are one; nullptr else.
    FileSystemServices* localServices() const { return local_; }

    // Copies from now on follow watch (see CopyWatch).
    void watchCopies(CopyWatch watch);
    // Copies fromBelow onto toBelow; TargetChanged, and nothing written, when the target is no
    // longer what expectation says.
    CopyResult copy(std::string_view fromBelow, std::string_view toBelow,
                    const CopyExpectation& expectation);

    // A batch for many copies where the services make them; nullptr where copies go one at a
    // time through copy. Its requests are made by request.
    std::unique_ptr<CopyBatch> beginBatch();
    CopyRequest request(std::string_view fromBelow, std::string_view toBelow,
                        const CopyExpectation& expectation) const;
    // The same for the local paths of the two files (each side's root followed by the path
    // below it), taken over without a copy.
    CopyRequest localRequest(std::string fromPath, std::string toPath,
                             const CopyExpectation& expectation) const;
    // The path a batch names a folder below the target's root by.
    std::string batchFolder(std::string_view toBelow) const;

  private:
    Side& from_;
    Side& to_;
    FileSystemServices* local_ = nullptr;
    CopyWatch watch_;
};

}  // namespace pairwell
