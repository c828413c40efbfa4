#include "grid/GridView.h"

#include "platform/FileSystemServices.h"

namespace pairwell {

namespace {

const ViewInfo kViews[] = {
    {"New", &CompareStore::NewList, "New Files:  ", 1, "New Files"},
    {"Chg", &CompareStore::ChgList, "Modified Files:  ", 2, "Modified Files"},
    {"NewChg", &CompareStore::NewChgList, "New and Modified Files:  ", 3, "New and Modified Files"},
    {"Same", &CompareStore::SameList, "Same Files:  ", 4, "Same Files"},
    {"SyncAll", &CompareStore::SyncAllList, "Synchronized Files:  ", 4, ""},
    {"Fail", &CompareStore::FailList, "Sync Failed Files:  ", 3, ""},
    {"Sync_RL", &CompareStore::SyncRLList, "Sync from Folder 2 to 1:  ", 2, ""},
    {"Sync_LR", &CompareStore::SyncLRList, "Sync from Folder 1 to 2:  ", 1, ""},
};

constexpr std::string_view kCopyRight = "Copy -->";
constexpr std::string_view kCopyLeft = "<-- Copy";
constexpr std::string_view kReplaceRight = "Replace -->";
constexpr std::string_view kReplaceLeft = "<-- Replace";
constexpr std::string_view kNoSync = "---/---/---";
constexpr std::string_view kOkRight = "--> OK -->";
constexpr std::string_view kOkLeft = "<-- OK <--";
constexpr std::string_view kFailRight = "--> Fail -->";
constexpr std::string_view kFailLeft = "<-- Fail <--";

const CompareTable kEmptyList;

}  // namespace

const ViewInfo* FindView(std::string_view code) {
    for (const ViewInfo& v : kViews)
        if (v.code == code)
            return &v;
    return nullptr;
}

const CompareTable& ListOfView(const CompareStore& store, std::string_view code) {
    const ViewInfo* v = FindView(code);
    return v ? store.*(v->list) : kEmptyList;
}

CompareTable* MutableListOfView(CompareStore& store, std::string_view code) {
    const ViewInfo* v = FindView(code);
    return v ? &(store.*(v->list)) : nullptr;
}

std::string_view DirectionText(std::string_view view, SyncCode code) {
    using enum SyncCode;
    if (view == "New" || view == "Chg" || view == "NewChg") {
        bool news = view != "Chg";
        bool changes = view != "New";
        switch (code) {
            case CopyToFolder2:
                return news ? kCopyRight : "";
            case CopyToFolder1:
                return news ? kCopyLeft : "";
            case ReplaceFolder2:
                return changes ? kReplaceRight : "";
            case ReplaceFolder1:
                return changes ? kReplaceLeft : "";
            case Excluded:
                return kNoSync;
            default:
                return "";
        }
    }
    if (view == "Same") {
        if (code == ReplaceFolder2)
            return kReplaceRight;
        if (code == ReplaceFolder1)
            return kReplaceLeft;
        return kNoSync;
    }
    bool all = view == "SyncAll";
    if ((all || view == "Sync_LR") && (code == CopyToFolder2 || code == ReplaceFolder2))
        return kOkRight;
    if ((all || view == "Sync_RL") && (code == CopyToFolder1 || code == ReplaceFolder1))
        return kOkLeft;
    if ((all || view == "Fail") && code == FailedToFolder2)
        return kFailRight;
    if ((all || view == "Fail") && code == FailedToFolder1)
        return kFailLeft;
    return "";
}

bool IsFailArrow(std::string_view text) {
    return text == kFailRight || text == kFailLeft;
}

std::string FileNameOfPath(std::string_view path) {
    constexpr std::size_t kReach = 1000;
    std::string_view tail = path.size() > kReach ? path.substr(path.size() - kReach) : path;
    std::size_t sep = tail.rfind(kPathSeparator);
    return std::string(sep == std::string_view::npos ? tail : tail.substr(sep + 1));
}

namespace {

void FillRow(GridRowTexts& row, const CompareEntry& e, std::int32_t index, std::string_view view,
             bool showPath1, bool showPath2) {
    row.sTYPE = std::to_string(index + 1) + ".";
    bool side1 = true;
    bool side2 = true;
    if (view == "New") {
        side1 = !e.Size1.empty();
        side2 = !e.Size2.empty();
    } else if (view == "NewChg") {
        if (e.SyncCode == SyncCode::CopyToFolder2) {
            side2 = false;
        } else if (e.SyncCode == SyncCode::CopyToFolder1) {
            side1 = false;
        } else {
            side1 = !e.Size1.empty();
            side2 = !e.Size2.empty();
        }
    }
    if (side1) {
        row.sFile1 = showPath1 ? e.File1 : FileNameOfPath(e.File1);
        row.sMD1 = e.MD1.str();
        row.sSize1 = e.Size1.str();
    }
    if (side2) {
        row.sFile2 = showPath2 ? e.File2 : FileNameOfPath(e.File2);
        row.sMD2 = e.MD2.str();
        row.sSize2 = e.Size2.str();
    }
    row.sMAC = std::string(DirectionText(view, e.SyncCode));
}

}  // namespace

GridDrawing DrawGrid(const CompareStore& store, ViewState& state, std::string_view viewCode,
                     bool showPath1, bool showPath2) {
    GridDrawing drawing;
    const ViewInfo* view = FindView(viewCode);
    if (!view)
        return drawing;
    drawing.known = true;
    state.CurrentView = std::string(view->code);
    if (!view->viewTitle.empty())
        state.CurrentViewTitle = std::string(view->viewTitle);
    const CompareTable& list = store.*(view->list);
    const std::int32_t n = list.count();
    if (n >= 1) {
        for (std::int32_t i = std::max(state.FirstRow, 0); i < n && drawing.filled < kGridRows; ++i)
            FillRow(drawing.rows[drawing.filled++], list[i], i, view->code, showPath1, showPath2);
        state.GridHasRows = true;
    }
    drawing.status = std::string(view->statusTitle) + std::to_string(n);
    drawing.marker = view->marker;
    return drawing;
}

std::int32_t ComputeScrollUnits(std::int32_t count, bool& pageScroll) {
    pageScroll = count > kPageModeThreshold;
    if (!pageScroll)
        return count;
    return count / kPageSize + (count % kPageSize != 0 ? 1 : 0);
}

std::int32_t GridScrollMax(std::int32_t count, bool& pageScroll) {
    std::int32_t units = ComputeScrollUnits(count, pageScroll);
    if (pageScroll)
        return units - 1;
    return units <= kGridRows - 1 ? 0 : units - (kGridRows - 1);
}

std::int32_t ScrollValueToFirstRow(std::int32_t value, bool pageScroll) {
    return pageScroll ? value * kPageSize : value;
}

std::string_view TabView(int tab, std::string_view caption) {
    switch (tab) {
        case 1:
            return caption.starts_with("Sync -->") ? "Sync_LR" : "New";
        case 2:
            return caption.ends_with("<-- Sync") ? "Sync_RL" : "Chg";
        case 3:
            return caption.starts_with("Sync Fail") ? "Fail" : "NewChg";
        case 4:
            return caption.starts_with("Sync Total") ? "SyncAll" : "Same";
        default:
            return "";
    }
}

}  // namespace pairwell
