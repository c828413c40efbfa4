#include "compare/CompareStore.h"

namespace pairwell {

void CompareStore::ResetLists() {
    ClearComparisonLists();
    ClearSyncLists();
    UnreadableFolders.clear();
    FailReasons.clear();
}

void CompareStore::ClearComparisonLists() {
    NewList.clear();
    ChgList.clear();
    NewChgList.clear();
    SameList.clear();
}

void CompareStore::ClearSyncLists() {
    SyncLRList.clear();
    SyncRLList.clear();
    FailList.clear();
    SyncAllList.clear();
}

void CompareStore::BuildNewChgList() {
    if (NewCount() + ChgCount() < 1)
        return;
    NewChgList.clear();
    NewList.forEach([this](const CompareEntry& e) { NewChgList.append(e); });
    ChgList.forEach([this](const CompareEntry& e) { NewChgList.append(e); });
}

}  // namespace pairwell
