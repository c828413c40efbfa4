// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Transfer.h"

#include <cerrno>
#include <utility>

namespace pairwell {

// Copies files between two sides by one of two routes, chosen once here. When both are local and
// share one services object, copies and batches go straight to it by local path; otherwise copy
// opens a reader on the source and the target side writes from it, and there are no batches. The
// sides are held by reference and must outlive this object.
Transfer::Transfer(Side& from, Side& to) : from_(from), to_(to) {
    auto* localFrom = dynamic_cast<LocalSide*>(&from);
    auto* localTo = dynamic_cast<LocalSide*>(&to);
    if (localFrom && localTo && &localFrom->services() == &localTo->services())
        local_ = &localTo->services();
}

void Transfer::watchCopies(CopyWatch watch) {
    // The target side's own copies (of an old file into its trash) follow it too.
    to_.watchCopies(watch);
    // Moved only after the target side was given it, as a moved-from watch would be no use there.
    watch_ = std::move(watch);
}

CopyResult Transfer::copy(std::string_view fromBelow, std::string_view toBelow,
                          const CopyExpectation& expectation) {
    if (local_)
        return local_->copyFile(from_.localPath(fromBelow), to_.localPath(toBelow), to_.root(),
                                expectation);
    // Asked before the source is opened, so a stopped run does not touch it.
    if (watch_.stopped())
        return CopyResult::Stopped;
    // Cleared so that an error left by an earlier call is not reported for this file; a missing
    // reader with no errno counts as ENOENT.
    errno = 0;
    const std::unique_ptr<FileReader> reader = from_.openForReading(fromBelow);
    if (!reader)
        return {CopyOutcome::Failed, errno != 0 ? errno : ENOENT};
    return to_.writeFile(toBelow, *reader, expectation, watch_);
}

std::unique_ptr<CopyBatch> Transfer::beginBatch() {
    return local_ ? local_->beginCopyBatch() : nullptr;
}

CopyRequest Transfer::request(std::string_view fromBelow, std::string_view toBelow,
                              const CopyExpectation& expectation) const {
    return localRequest(from_.localPath(fromBelow), to_.localPath(toBelow), expectation);
}

CopyRequest Transfer::localRequest(std::string fromPath, std::string toPath,
                                   const CopyExpectation& expectation) const {
    CopyRequest request;
    request.source = std::move(fromPath);
    request.target = std::move(toPath);
    request.targetRoot = to_.root();
    request.expectation = expectation;
    return request;
}

std::string Transfer::batchFolder(std::string_view toBelow) const {
    return WithoutTrailingSeparators(to_.localPath(toBelow));
}

}  // namespace pairwell
