// SPDX-License-Identifier: GPL-3.0-or-later
#include "grid/GridView.h"

#include <algorithm>

#include "platform/FileSystemServices.h"

namespace pairwell {

namespace {

// Turns one list of a comparison into the texts the grid draws, and does the sums behind scroll
// bar, wheel and tabs. DrawGrid finds the list through the view's ViewInfo, clears the marks in
// ViewState when the view changes, and fills rows from state.FirstRow; a row's direction comes
// from ArrowOf, then ArrowText. GridScrollMax also decides whether a scroll step is an entry or a
// page, and ScrollValueToFirstRow needs that same flag.
const CompareTable kEmptyList;

// The arrow of a copy, replacement or deletion a sync is to do, by its code alone.
Arrow PlannedArrow(SyncCode code) {
    const bool right = WrittenSide(code) == SyncSide::Folder2;
    switch (OperationOf(code)) {
        case SyncOperation::Copy:
            return right ? Arrow::CopyRight : Arrow::CopyLeft;
        case SyncOperation::Replace:
            return right ? Arrow::ReplaceRight : Arrow::ReplaceLeft;
        case SyncOperation::Delete:
            return right ? Arrow::DeleteRight : Arrow::DeleteLeft;
        default:
            return Arrow::None;
    }
}

// The arrow of a sync's result: what the work did, on the side it did it. A deletion carried
// out is no copy: it reads as what it did.
Arrow DoneArrow(SyncCode code) {
    const bool right = WrittenSide(code) == SyncSide::Folder2;
    switch (OperationOf(code)) {
        case SyncOperation::Copy:
        case SyncOperation::Replace:
            return right ? Arrow::OkRight : Arrow::OkLeft;
        case SyncOperation::Delete:
            return right ? Arrow::DeletedInFolder2 : Arrow::DeletedInFolder1;
        case SyncOperation::Failed:
            return right ? Arrow::FailRight : Arrow::FailLeft;
        default:
            return Arrow::None;
    }
}

}  // namespace

const CompareTable& ListOfView(const CompareStore& store, std::optional<View> view) {
    // ViewInfo holds the list as a pointer to member, so the view picks which table of the store
    // is meant. kEmptyList has static lifetime, so a reference to it stays valid after the return.
    return view ? store.*(InfoOf(*view).list) : kEmptyList;
}

CompareTable& MutableListOfView(CompareStore& store, View view) {
    return store.*(InfoOf(view).list);
}

Arrow ArrowOf(std::optional<View> view, SyncCode code) {
    if (!view)
        return Arrow::None;
    const SyncOperation operation = OperationOf(code);
    if (IsComparisonView(*view)) {
        // A comparison view shows the directions its sync would take; Same offers only "do not".
        const ViewInfo& info = InfoOf(*view);
        if (operation == SyncOperation::Conflict)
            return Arrow::Conflict;
        if (info.toFolder2.has(code) || info.toFolder1.has(code))
            return PlannedArrow(code);
        // Left over are codes in neither direction set of this view: an excluded entry shows
        // "---/---/---", and in Same each such code does; elsewhere the cell stays blank.
        return operation == SyncOperation::Excluded || *view == View::Same ? Arrow::NoSync
                                                                           : Arrow::None;
    }
    // The total shows every result; the other lists those of their own direction, or failures.
    const View own = operation == SyncOperation::Failed       ? View::Fail
                     : WrittenSide(code) == SyncSide::Folder2 ? View::Sync_LR
                                                              : View::Sync_RL;
    // A finished copy to Folder 2 has Sync_LR as its own view, so it shows "--> OK -->" there and
    // in SyncAll, and a blank cell in Sync_RL or Fail.
    return *view == View::SyncAll || *view == own ? DoneArrow(code) : Arrow::None;
}

std::string_view ArrowText(Arrow arrow) {
    switch (arrow) {
        case Arrow::None:
            return "";
        case Arrow::CopyRight:
            return "Copy -->";
        case Arrow::CopyLeft:
            return "<-- Copy";
        case Arrow::ReplaceRight:
            return "Replace -->";
        case Arrow::ReplaceLeft:
            return "<-- Replace";
        case Arrow::NoSync:
            return "---/---/---";
        case Arrow::OkRight:
            return "--> OK -->";
        case Arrow::OkLeft:
            return "<-- OK <--";
        case Arrow::FailRight:
            return "--> Fail -->";
        case Arrow::FailLeft:
            return "<-- Fail <--";
        case Arrow::DeleteLeft:
            return "<-- Delete";
        case Arrow::DeleteRight:
            return "Delete -->";
        case Arrow::Conflict:
            return "Conflict";
        case Arrow::DeletedInFolder1:
            return "Deleted in 1";
        case Arrow::DeletedInFolder2:
            return "Deleted in 2";
    }
    return "";
}

std::string FileNameOfPath(std::string_view path) {
    constexpr std::size_t kReach = 1000;
    // Limits the search to the end of the path. Without a separator in those 1000 characters the
    // whole tail is returned, so a longer name loses its start.
    std::string_view tail = path.size() > kReach ? path.substr(path.size() - kReach) : path;
    std::size_t sep = tail.rfind(kPathSeparator);
    return std::string(sep == std::string_view::npos ? tail : tail.substr(sep + 1));
}

namespace {

void FillRow(GridRowTexts& row, const CompareEntry& e, std::int32_t index, View view,
             bool showPath1, bool showPath2) {
    row.number = std::to_string(index + 1) + ".";
    // A side switched off below keeps its three cells empty, which relies on the row being fresh
    // from DrawGrid.
    bool side1 = true;
    bool side2 = true;
    if (view == View::New) {
        side1 = e.HasSize1();
        side2 = e.HasSize2();
    } else if (view == View::NewChg) {
        // A copy shows only the side it comes from; for other codes, a side shows when it has a
        // size.
        if (e.SyncCode() == SyncCode::CopyToFolder2) {
            side2 = false;
        } else if (e.SyncCode() == SyncCode::CopyToFolder1) {
            side1 = false;
        } else {
            side1 = e.HasSize1();
            side2 = e.HasSize2();
        }
    } else if (IsDeletion(e.SyncCode())) {
        // Only the side the sync deleted from: the other copy was gone before it.
        side1 = WrittenSide(e.SyncCode()) == SyncSide::Folder1;
        side2 = !side1;
    }
    if (side1) {
        row.file1 = showPath1 ? e.File1() : FileNameOfPath(e.File1());
        row.modified1 = e.MD1().str();
        row.size1 = e.Size1().str();
    }
    if (side2) {
        row.file2 = showPath2 ? e.File2() : FileNameOfPath(e.File2());
        row.modified2 = e.MD2().str();
        row.size2 = e.Size2().str();
    }
    row.direction = std::string(DirectionText(view, e.SyncCode()));
}

std::string Counted(std::int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string MemoryLine(const CompareStore& store, const CompareTable& list) {
    if (!store.ComparedWithMemory)
        return store.MemoryAsked ? "Memory on: no earlier sync to judge by" : "";
    std::int32_t deletions = 0;
    std::int32_t conflicts = 0;
    // Counts the whole list, not just the rows drawn. An entry that is a deletion is not counted
    // as a conflict too.
    list.forEach([&](const CompareEntry& e) {
        if (IsDeletion(e.SyncCode()))
            ++deletions;
        else if (e.Conflict())
            ++conflicts;
    });
    std::string line = "Memory of the last sync: on";
    if (deletions == 0 && conflicts == 0)
        return line;
    line = "Memory on; among them ";
    if (deletions > 0)
        line += Counted(deletions, "deletion", "deletions");
    if (deletions > 0 && conflicts > 0)
        line += ", ";
    if (conflicts > 0)
        line += Counted(conflicts, "conflict", "conflicts");
    return line;
}

GridDrawing DrawGrid(const CompareStore& store, ViewState& state, std::optional<View> view,
                     bool showPath1, bool showPath2) {
    GridDrawing drawing;
    // Returns before touching state, so drawing the blank grid keeps the current view and its
    // marks.
    if (!view)
        return drawing;
    const ViewInfo& info = InfoOf(*view);
    drawing.known = true;
    // The marks name entries of one list; another view's indexes mean other files.
    if (state.CurrentView != view) {
        state.Marked.clear();
        state.MarkAnchor = -1;
    }
    state.CurrentView = *view;
    if (!info.title.empty())
        state.CurrentViewTitle = std::string(info.title);
    const CompareTable& list = store.*(info.list);
    const std::int32_t n = list.count();
    if (n >= 1) {
        // A negative FirstRow is read as 0 without being changed. With 100 entries and FirstRow
        // 90, rows 0 to 9 are filled and the other 15 stay blank.
        for (std::int32_t i = std::max(state.FirstRow, 0); i < n && drawing.filled < kGridRows; ++i)
            FillRow(drawing.rows[drawing.filled++], list[i], i, *view, showPath1, showPath2);
        state.GridHasRows = true;
    }
    drawing.status = std::string(info.statusTitle) + std::to_string(n);
    drawing.memory = MemoryLine(store, list);
    drawing.marker = info.marker;
    return drawing;
}

std::int32_t ComputeScrollUnits(std::int32_t count, bool& pageScroll) {
    // 10000 entries still scroll singly; 10001 switch to pages.
    pageScroll = count > kPageModeThreshold;
    if (!pageScroll)
        return count;
    // Rounds up so a part page counts: 10001 entries make 400 full pages and one more, 401.
    return count / kPageSize + (count % kPageSize != 0 ? 1 : 0);
}

std::int32_t GridScrollMax(std::int32_t count, bool& pageScroll) {
    std::int32_t units = ComputeScrollUnits(count, pageScroll);
    // Page positions count from 0, so 401 pages end at 400, whose first row is entry 10000, the
    // last one.
    if (pageScroll)
        return units - 1;
    // 100 entries give 76: from there the grid shows entries 76 to 99 and keeps its last row
    // blank. Up to 24 entries give 0.
    return units <= kGridRows - 1 ? 0 : units - (kGridRows - 1);
}

std::int32_t ScrollValueToFirstRow(std::int32_t value, bool pageScroll) {
    return pageScroll ? value * kPageSize : value;
}

int WheelNotches(int angleDelta, int& pending) {
    // A turn back the other way starts afresh rather than first undoing the held remainder.
    if ((pending > 0 && angleDelta < 0) || (pending < 0 && angleDelta > 0))
        pending = 0;
    // Deltas of 100 and then 50 make one notch and leave 30 pending. Division truncates towards
    // zero, so -150 likewise gives -1 and leaves -30.
    pending += angleDelta;
    const int notches = pending / kWheelNotch;
    pending -= notches * kWheelNotch;
    return notches;
}

std::int32_t WheelScrollValue(std::int32_t value, int notches, std::int32_t min, std::int32_t max) {
    // Subtracted because positive notches go up the list, and in 64 bits so the difference cannot
    // overflow before it is clamped.
    const std::int64_t moved = static_cast<std::int64_t>(value) - notches;
    // A max below min is raised to min, as clamp requires ordered bounds; the result is then min.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(moved, min, std::max<std::int64_t>(min, max)));
}

std::optional<View> TabView(int tab, std::string_view caption) {
    // A caption without the sync's wording opens the tab's comparison view. Tab 2 is told by the
    // caption's end, the others by its start.
    switch (tab) {
        case 1:
            return caption.starts_with("Sync -->") ? View::Sync_LR : View::New;
        case 2:
            return caption.ends_with("<-- Sync") ? View::Sync_RL : View::Chg;
        case 3:
            return caption.starts_with("Sync Fail") ? View::Fail : View::NewChg;
        case 4:
            return caption.starts_with("Sync Total") ? View::SyncAll : View::Same;
        default:
            return std::nullopt;
    }
}

}  // namespace pairwell
