#include "rowdetail/DirectionPanel.h"

#include <charconv>

#include "grid/GridView.h"

namespace pairwell {

namespace {

constexpr std::string_view kByte = "  byte";

std::string WithByte(const ShortText& size) {
    return size.str() + std::string(kByte);
}

std::int64_t SizeNumber(const ShortText& size) {
    std::int64_t value = 0;
    std::string_view text = size.view();
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Which copy is the newer by the rule the comparison classified with, where both times are
// known; else by the time texts.
TimeOrder NewerSide(const CompareEntry& e, const TimeRule& rule) {
    if (!e.Time1.isZero() && !e.Time2.isZero())
        return CompareFileTimes(e.Time1, e.Time2, rule);
    return e.MD1.view() > e.MD2.view() ? TimeOrder::Folder1Newer : TimeOrder::Folder2Newer;
}

void FillOneSided(PanelContents& p, const CompareEntry& e, bool folder1) {
    if (folder1) {
        p.TextN1 = e.File1;
        p.LabelN11 = "New";
        p.LabelN12 = e.MD1.str();
        p.LabelN14 = WithByte(e.Size1);
    } else {
        p.TextN2 = e.File2;
        p.LabelN21 = "New";
        p.LabelN22 = e.MD2.str();
        p.LabelN24 = WithByte(e.Size2);
    }
    p.option1Enabled = folder1;
    p.option2Enabled = !folder1;
    p.kind = "New";
}

void FillBothSides(PanelContents& p, const CompareEntry& e, bool compareSizes) {
    p.TextN1 = e.File1;
    p.TextN2 = e.File2;
    p.LabelN12 = e.MD1.str();
    p.LabelN22 = e.MD2.str();
    p.LabelN14 = WithByte(e.Size1);
    p.LabelN24 = WithByte(e.Size2);
    if (compareSizes) {
        std::int64_t s1 = SizeNumber(e.Size1);
        std::int64_t s2 = SizeNumber(e.Size2);
        if (s1 > s2) {
            p.LabelN13 = "Larger";
            p.LabelN23 = "Smaller";
        } else if (s1 < s2) {
            p.LabelN13 = "Smaller";
            p.LabelN23 = "Larger";
        }
    }
    p.option1Enabled = true;
    p.option2Enabled = true;
    p.kind = "ChgSame";
}

void SetNewerOlder(PanelContents& p, bool folder1Newer) {
    p.LabelN11 = folder1Newer ? "Newer" : "Older";
    p.LabelN21 = folder1Newer ? "Older" : "Newer";
}

// Times the rule takes as the same make neither copy newer.
void SetNewerOlder(PanelContents& p, TimeOrder order) {
    if (order == TimeOrder::Equal) {
        p.LabelN11.clear();
        p.LabelN21.clear();
        return;
    }
    SetNewerOlder(p, order == TimeOrder::Folder1Newer);
}

int Preselection(std::string_view direction) {
    if (direction == "Copy -->" || direction == "Replace -->")
        return 1;
    if (direction == "<-- Copy" || direction == "<-- Replace")
        return 2;
    if (direction == "---/---/---")
        return 3;
    return 0;
}

}  // namespace

bool OpensPanel(std::string_view d) {
    return d == "Replace -->" || d == "<-- Replace" || d == "Copy -->" || d == "<-- Copy" ||
           d == "---/---/---";
}

std::optional<PanelContents> FillDetailPanel(const CompareStore& store, std::string_view view,
                                             std::int32_t index, std::string_view directionText) {
    // Only the comparison views (those with a title) have a panel.
    const ViewInfo* info = FindView(view);
    const CompareTable* list = info && !info->viewTitle.empty() ? &(store.*(info->list)) : nullptr;
    if (!list || index < 0 || index >= list->count())
        return std::nullopt;
    const CompareEntry& e = (*list)[index];
    PanelContents p;
    if (view == "New") {
        FillOneSided(p, e, e.MD1.view() > e.MD2.view());
    } else if (view == "Chg") {
        FillBothSides(p, e, true);
        SetNewerOlder(p, NewerSide(e, store.ComparedTimeRule));
    } else if (view == "NewChg") {
        if (e.Size2.empty()) {
            FillOneSided(p, e, true);
        } else if (e.Size1.empty()) {
            FillOneSided(p, e, false);
        } else {
            FillBothSides(p, e, true);
            if (e.SyncCode == SyncCode::ReplaceFolder2)
                SetNewerOlder(p, true);
            else if (e.SyncCode == SyncCode::ReplaceFolder1)
                SetNewerOlder(p, false);
            else
                SetNewerOlder(p, NewerSide(e, store.ComparedTimeRule));
        }
    } else {
        FillBothSides(p, e, false);
    }
    p.preselect = Preselection(directionText);
    return p;
}

std::optional<std::pair<std::string, std::string>> OptionCaptions(std::string_view kind) {
    if (kind == "New")
        return std::pair<std::string, std::string>{"Copy File 1 to Folder 2 -->",
                                                   "Copy File 2 to Folder 1 <--"};
    if (kind == "ChgSame")
        return std::pair<std::string, std::string>{"Replace File 2 with File 1 -->",
                                                   "Replace File 1 with File 2 <--"};
    return std::nullopt;
}

std::optional<std::string> ApplyDirection(CompareStore& store, std::string_view view,
                                          std::int32_t i, int option,
                                          std::string_view option1Caption) {
    using enum SyncCode;
    auto at = [](CompareTable& list, std::int32_t k) -> CompareEntry* {
        return k >= 0 && k < list.count() ? &list[k] : nullptr;
    };
    auto write = [](SyncCode code, std::initializer_list<CompareEntry*> entries) {
        for (CompareEntry* e : entries)
            if (e)
                e->SyncCode = code;
    };
    if (view == "New") {
        CompareEntry* e = at(store.NewList, i);
        if (!e)
            return std::nullopt;
        SyncCode code = option == 1 ? CopyToFolder2 : option == 2 ? CopyToFolder1 : Excluded;
        write(code, {e, at(store.NewChgList, i)});
        return std::string(option == 1 ? "Copy -->" : option == 2 ? "<-- Copy" : "---/---/---");
    }
    if (view == "Chg" || view == "Same") {
        CompareEntry* e = at(view == "Chg" ? store.ChgList : store.SameList, i);
        if (!e)
            return std::nullopt;
        SyncCode code = option == 1 ? ReplaceFolder2 : option == 2 ? ReplaceFolder1 : Excluded;
        write(code, {e, view == "Chg" ? at(store.NewChgList, store.NewCount() + i) : nullptr});
        return std::string(option == 1   ? "Replace -->"
                           : option == 2 ? "<-- Replace"
                                         : "---/---/---");
    }
    if (view == "NewChg") {
        CompareEntry* e = at(store.NewChgList, i);
        if (!e)
            return std::nullopt;
        const bool replace = option1Caption.starts_with("Replace");
        if (option == 1) {
            e->SyncCode = replace ? ReplaceFolder2 : CopyToFolder2;
            return std::string(replace ? "Replace -->" : "Copy -->");
        }
        if (option == 2) {
            e->SyncCode = replace ? ReplaceFolder1 : CopyToFolder1;
            return std::string(replace ? "<-- Replace" : "<-- Copy");
        }
        e->SyncCode = Excluded;
        return std::string("---/---/---");
    }
    return std::nullopt;
}

int PanelTopForRow(int row) {
    const int cellTop = 260 + 240 * row;
    return row <= 13 ? cellTop + 2040 : cellTop - 540;
}

}  // namespace pairwell
