#include "compare/FileClassifier.h"

#include <charconv>

namespace pairwell {

SyncCode DirectionOfModified(const FileTime& time1, const FileTime& time2, const TimeRule& rule) {
    // Most files of a pair carry the very same time: no rule needed for those.
    if (time1 == time2)
        return SyncCode::Nothing;
    switch (CompareFileTimes(time1, time2, rule)) {
        case TimeOrder::Folder1Newer:
            return SyncCode::ReplaceFolder2;
        case TimeOrder::Folder2Newer:
            return SyncCode::ReplaceFolder1;
        case TimeOrder::Equal:
            break;
    }
    return SyncCode::Nothing;
}

namespace {

ShortText SizeText(const std::optional<FileStatus>& status) {
    if (!status)
        return ShortText();
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, status->size).ptr;
    return ShortText(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// The time's text straight into the record's field, without a string in between.
ShortText TimeText(const FileTime& time) {
    char buffer[kFormattedTimeLength];
    return ShortText(FormatTimeTo(time, buffer));
}

FileTime TimeOf(const std::optional<FileStatus>& status) {
    return status ? status->modified : FileTime::zero();
}

}  // namespace

int FileClassifier::countDown() {
    yielder_.yield();
    --store_.FilesLeft;
    observer_.filesLeftChanged(store_.FilesLeft);
    yielder_.yield();
    if (store_.StopCompare)
        return 0;
    yielder_.yield();
    return 1;
}

int FileClassifier::ClassifyFile1(std::string file1, std::string file2) {
    if (!options_.filter.passes(file1))
        return 0;
    auto status1 = fs_.status(file1);
    auto status2 = fs_.status(file2);
    FileTime t1 = TimeOf(status1);
    FileTime t2 = TimeOf(status2);

    CompareEntry entry;
    entry.File1 = std::move(file1);
    entry.File2 = std::move(file2);
    entry.MD1 = TimeText(t1);
    entry.Size1 = SizeText(status1);
    entry.Time1 = t1;
    entry.Time2 = t2;
    if (t2.isZero()) {
        entry.MD2 = kZeroDateDefaultText;
        entry.SyncCode = SyncCode::CopyToFolder2;
        store_.NewList.append(std::move(entry));
    } else {
        entry.MD2 = TimeText(t2);
        entry.Size2 = SizeText(status2);
        entry.SyncCode = DirectionOfModified(t1, t2, options_.time);
        if (entry.SyncCode != SyncCode::Nothing)
            store_.ChgList.append(std::move(entry));
        else
            store_.SameList.append(std::move(entry));
    }
    observer_.countsChanged(store_);
    return countDown();
}

int FileClassifier::ClassifyFile2(const std::string& file2, std::string file1) {
    if (!options_.filter.passes(file2))
        return 0;
    // Whether the Folder 1 copy is there decides; the Folder 2 file is only read when it is new.
    if (!fs_.counterpartExists(file1)) {
        auto status2 = fs_.status(file2);
        CompareEntry entry;
        entry.File1 = std::move(file1);
        entry.File2 = file2;
        entry.MD1 = kZeroDateFormatted;
        entry.MD2 = TimeText(TimeOf(status2));
        entry.Size2 = SizeText(status2);
        entry.Time2 = TimeOf(status2);
        entry.SyncCode = SyncCode::CopyToFolder1;
        store_.NewList.append(std::move(entry));
        observer_.countsChanged(store_);
        yielder_.yield();
    }
    return countDown();
}

}  // namespace pairwell
