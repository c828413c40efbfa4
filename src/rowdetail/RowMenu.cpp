// SPDX-License-Identifier: GPL-3.0-or-later
#include "rowdetail/RowMenu.h"

#include <algorithm>
#include <cctype>

#include "grid/GridView.h"
#include "rowdetail/DirectionPanel.h"

namespace pairwell {

namespace {

// Entries must be lower case and without the dot, because LowerExtension hands over that form and
// the comparison is exact.
constexpr std::string_view kTextExtensions[] = {
    "txt",  "md",  "rst",  "tex", "csv",  "tsv", "log", "ini", "cfg",  "conf", "toml",
    "yaml", "yml", "json", "xml", "html", "htm", "css", "js",  "ts",   "c",    "h",
    "cc",   "cpp", "hpp",  "cxx", "py",   "sh",  "rs",  "go",  "java", "sql",  "srt",
};

// Only the last extension counts: "a/Notes.Old.TXT" gives "txt". A name without a dot, or whose
// only dot leads it (".profile"), gives "", which LooksLikeText takes as no extension at all.
std::string LowerExtension(std::string_view path) {
    const std::string name = FileNameOfPath(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string extension = name.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char holds for bytes above 127 where
    // char is signed; hence the cast first.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool HasFile(const CompareEntry& e, int side) {
    return side == 0 ? e.HasSize1() : e.HasSize2();
}

}  // namespace

bool IsModifiedPair(std::optional<View> view, const CompareEntry& entry) {
    return view && IsComparisonView(*view) && *view != View::Same && entry.HasSize1() &&
           entry.HasSize2();
}

// A listed extension answers before start is looked at, so an unreadable notes.txt still counts as
// text. Without one, an empty file passes, having no NUL, while an unreadable file fails.
bool LooksLikeText(std::string_view path, const std::optional<std::string>& start) {
    const std::string extension = LowerExtension(path);
    if (!extension.empty() && std::find(std::begin(kTextExtensions), std::end(kTextExtensions),
                                        extension) != std::end(kTextExtensions))
        return true;
    return start && start->find('\0') == std::string::npos;
}

// Each start is read before LooksLikeText runs, even where the extension alone will decide. File 2
// is not read once File 1 has failed.
bool IsTextPair(FileSystemServices& fs, const CompareEntry& entry) {
    for (const std::string& path : {entry.File1(), entry.File2()})
        if (!LooksLikeText(path, fs.readFileStart(path, kTextProbeBytes)))
            return false;
    return true;
}

std::string ContainingFolder(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // A slash at position 0 is kept, so "/a.txt" gives "/" and not ""; "/d/a.txt" gives "/d".
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::optional<SyncCode> DirectionChoice(const CompareStore& store, std::optional<View> view,
                                        std::int32_t index, int direction) {
    // This test comes first because the view is dereferenced for FillDetailPanel below.
    if (!view)
        return std::nullopt;
    const CompareTable& list = ListOfView(store, view);
    if (index < 0 || index >= list.count() || !OpensPanel(ArrowOf(view, list[index].SyncCode())))
        return std::nullopt;
    const std::optional<PanelContents> panel = FillDetailPanel(store, *view, index);
    // Directions 1 and 2 need their option enabled; 3 is refused only when there is no panel.
    if (!panel || (direction == 1 && !panel->option1Enabled) ||
        (direction == 2 && !panel->option2Enabled))
        return std::nullopt;
    // The panel's kind decides the code, so one direction may give different codes on different
    // rows.
    return ChosenCode(panel->kind, direction);
}

// Every entry is judged on its own, just before it is written. Entries that do not offer the
// direction are skipped without stopping the rest, and an index listed twice is tried twice.
int SetDirectionOfEntries(CompareStore& store, std::optional<View> view,
                          const std::vector<std::int32_t>& entries, int direction) {
    int set = 0;
    for (const std::int32_t index : entries)
        if (const std::optional<SyncCode> chosen = DirectionChoice(store, view, index, direction))
            if (ApplyDirection(store, view, index, *chosen))
                ++set;
    return set;
}

RowMenu DescribeRowMenu(const CompareStore& store, std::optional<View> view, std::int32_t index,
                        const std::vector<std::int32_t>& selected, const RowMenuFacts& facts) {
    RowMenu menu;
    const CompareTable& list = ListOfView(store, view);
    // Guards the list access below; the caller gets a menu with neither items nor title.
    if (index < 0 || index >= list.count())
        return menu;
    // The file, folder, path and compare items judge this one row, whereas the direction items
    // further down judge the selected rows. Items that do not apply are added disabled, not left
    // out, so the menu keeps its shape.
    const CompareEntry& e = list[index];
    auto add = [&](RowAction action, std::string text, bool enabled, int group,
                   bool inDirectionMenu = false) {
        menu.items.push_back({action, std::move(text), enabled, group, inDirectionMenu});
    };
    add(RowAction::OpenFile1, "Open File 1", HasFile(e, 0), 0);
    add(RowAction::OpenFile2, "Open File 2", HasFile(e, 1), 0);
    add(RowAction::OpenFolder1, "Open Containing Folder of File 1", HasFile(e, 0), 1);
    add(RowAction::OpenFolder2, "Open Containing Folder of File 2", HasFile(e, 1), 1);
    add(RowAction::CopyPath1, "Copy Path of File 1", HasFile(e, 0), 2);
    add(RowAction::CopyPath2, "Copy Path of File 2", HasFile(e, 1), 2);
    add(RowAction::CompareText, "Compare Text Side by Side",
        IsModifiedPair(view, e) && facts.textPair && facts.diffTool, 3);
    const struct {
        RowAction action;
        const char* text;
        int direction;
    } directions[] = {{RowAction::DirectionRight, "Copy/Replace -->", 1},
                      {RowAction::DirectionLeft, "<-- Copy/Replace", 2},
                      {RowAction::DirectionNone, "Do Not Sync", 3}};
    for (const auto& d : directions) {
        // One selected row that takes the direction is enough to enable it, since
        // SetDirectionOfEntries passes over the others. An empty selection disables all three, and
        // while directions are not free no panel is worked out.
        const bool someTakeIt =
            facts.directionsFree && std::any_of(selected.begin(), selected.end(), [&](auto k) {
                return DirectionChoice(store, view, k, d.direction).has_value();
            });
        add(d.action, d.text, someTakeIt, 4, true);
    }
    // Three selected rows read "Set Direction of 3 Rows"; one or none gives the plain caption.
    menu.directionTitle = selected.size() > 1
                              ? "Set Direction of " + std::to_string(selected.size()) + " Rows"
                              : "Set Direction";
    return menu;
}

}  // namespace pairwell
