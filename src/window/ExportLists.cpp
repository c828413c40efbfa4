// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ExportLists.h"

#include <functional>
#include <optional>

#include "window/SyncMessages.h"

namespace pairwell {

namespace {

// Builds the texts of two exports, the file names in the comparison's lists and the results of the
// last synchronization, along with the messages that confirm them. For the lists, a Section
// describes what to pick and how to word it, WriteSection runs it over the store, and
// BuildExportText chooses the sections for a kind. The text grows in one string that is returned;
// writing it to disk is left to the caller.
constexpr const char* kCrLf = "\r\n";

// The list is a pointer to member, so a section can be a constant and meet its store only when
// written. Two sections can share a list, each skipping the entries for which its pathOf returns
// nothing.
struct Section {
    const char* heading;
    const CompareTable CompareStore::*list;
    std::function<std::optional<std::string>(const CompareEntry&)> pathOf;  // none: not selected
    const char* ending;
};

// NewList serves both folders; a size on side 1 is what puts an entry in this section.
const Section kNew1{
    "New files in folder 1 :  ", &CompareStore::NewList,
    [](const CompareEntry& e) { return !e.HasSize1() ? std::nullopt : std::optional(e.File1()); },
    " new files in folder 1."};
const Section kNew2{
    "New files in folder 2 :  ", &CompareStore::NewList,
    [](const CompareEntry& e) { return !e.HasSize2() ? std::nullopt : std::optional(e.File2()); },
    " new files in folder 2."};
const Section kModified1{
    "Modified files in folder 1 :  ", &CompareStore::ChgList,
    [](const CompareEntry& e) {
        // The file is listed on the side whose copy is to replace the other. An entry with neither
        // replace code would appear in neither modified section.
        return e.SyncCode() == SyncCode::ReplaceFolder2 ? std::optional(e.File1()) : std::nullopt;
    },
    " modified files in folder 1."};
const Section kModified2{
    "Modified files in folder 2 :  ", &CompareStore::ChgList,
    [](const CompareEntry& e) {
        return e.SyncCode() == SyncCode::ReplaceFolder1 ? std::optional(e.File2()) : std::nullopt;
    },
    " modified files in folder 2."};
// One path stands for both copies, the one in folder 1.
const Section kSame{"Same files in folder 1 / folder 2 :  ", &CompareStore::SameList,
                    [](const CompareEntry& e) { return std::optional(e.File1()); }, " same files."};

void Line(std::string& out, const std::string& text) {
    out += text;
    out += kCrLf;
}

void Blank(std::string& out) {
    // The line holds a single space rather than nothing.
    Line(out, " ");
}
void Rule(std::string& out) {
    Line(out, std::string(148, '='));
}

void WriteSection(std::string& out, const CompareStore& store, const Section& s) {
    Line(out, s.heading);
    Blank(out);
    // Counts the lines written, not the list's entries: five new files, three of them in folder 1,
    // end in "3 new files in folder 1."
    int written = 0;
    (store.*(s.list)).forEach([&](const CompareEntry& e) {
        if (const std::optional<std::string> path = s.pathOf(e)) {
            Line(out, *path);
            ++written;
        }
    });
    Blank(out);
    Line(out, "     " + std::to_string(written) + s.ending);
    Blank(out);
}

// Two sections with a rule between them.
void WritePair(std::string& out, const CompareStore& store, const Section& a, const Section& b) {
    WriteSection(out, store, a);
    Rule(out);
    Blank(out);
    WriteSection(out, store, b);
}

}  // namespace

std::string ExportKindName(ExportKind kind) {
    switch (kind) {
        case ExportKind::New:
            return "New";
        case ExportKind::Modified:
            return "Modified";
        case ExportKind::NewAndModified:
            return "New and Modified";
        case ExportKind::Same:
            return "Same";
    }
    // Reached only by a value outside the enum; with no default case, compilers can warn when a
    // new kind is not handled.
    return {};
}

bool ExportIsEmpty(const CompareStore& store, ExportKind kind) {
    switch (kind) {
        case ExportKind::New:
            return store.NewCount() == 0;
        case ExportKind::Modified:
            return store.ChgCount() == 0;
        case ExportKind::NewAndModified:
            // One filled list is enough to make this export worthwhile.
            return store.NewCount() == 0 && store.ChgCount() == 0;
        case ExportKind::Same:
            return store.SameCount() == 0;
    }
    return true;
}

// Empty lists still produce headings and zero counts, so ask ExportIsEmpty first if such a text is
// unwanted.
std::string BuildExportText(const CompareStore& store, ExportKind kind) {
    std::string out;
    switch (kind) {
        case ExportKind::New:
            WritePair(out, store, kNew1, kNew2);
            break;
        case ExportKind::Modified:
            WritePair(out, store, kModified1, kModified2);
            break;
        case ExportKind::NewAndModified:
            WritePair(out, store, kNew1, kNew2);
            Blank(out);
            Rule(out);
            Blank(out);
            WritePair(out, store, kModified1, kModified2);
            break;
        case ExportKind::Same:
            WriteSection(out, store, kSame);
            break;
    }
    return out;
}

std::string ExportSavedMessage(ExportKind kind, const std::string& path) {
    return ExportKindName(kind) + " files name has export to file: " + path;
}

std::string BuildSyncLogText(const SyncLog& log) {
    const SyncReport& report = log.report();
    std::string out;
    // Any mode other than All and Left_to_Right is worded as folder 2 to folder 1.
    const char* command = report.mode == SyncMode::All ? "Double sync"
                          : report.mode == SyncMode::Left_to_Right
                              ? "Sync from folder 1 to folder 2"
                              : "Sync from folder 2 to folder 1";
    Line(out, std::string("Results of the last synchronization :  ") + command + "  of  '" +
                  report.viewTitle + "'");
    Line(out, "Folder 1 :  " + log.folder1());
    Line(out, "Folder 2 :  " + log.folder2());
    Blank(out);
    // Tabs separate the columns, and the rows below must keep this order.
    Line(out, "Outcome\tFile\tReason");
    for (const SyncedRow& row : report.rows) {
        const CompareEntry& e = row.row;
        std::string line(OutcomeName(row));
        line += '\t';
        // The path is relative to folder 1 when the row has one there, otherwise to folder 2, so a
        // file found only in folder 2 is still named.
        line += e.HasPath(0) ? e.RelativeTo(0, log.folder1()) : e.RelativeTo(1, log.folder2());
        // Without a reason the row ends after its second column, with no trailing tab.
        if (!row.reason.empty())
            line += "\t" + row.reason;
        Line(out, line);
    }
    Blank(out);
    std::string counts =
        SyncCountsText(report.succeeded, report.failed, report.deleted, report.notStarted);
    // Conflicts and files left get a line only when there are some. Each brings its line break in
    // front, and Line closes the last one.
    if (!report.conflicts.empty())
        counts += "\r\nConflicts kept:   " + std::to_string(report.conflicts.size()) + "  Files.";
    if (report.left > 0)
        counts += "\r\nLeft:   " + std::to_string(report.left) + "  Files.";
    Line(out, counts);
    return out;
}

std::string SyncLogSavedMessage(const std::string& path) {
    return "The results of the last synchronization were exported to the file: " + path;
}

}  // namespace pairwell
