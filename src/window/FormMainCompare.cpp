// SPDX-License-Identifier: GPL-3.0-or-later
// The Compare button, which is also the Stop button while a comparison runs.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "compare/Captions.h"
#include "compare/HomeTrash.h"
#include "compare/Vocabulary.h"
#include "remember/SyncWithMemory.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"

namespace pairwell {

namespace {
constexpr const char* kCompareCaption = "Compare";
constexpr const char* kStopCaption = "Stop";
constexpr const char* kStoppedNote = "Comparison stopped: the lists are incomplete";
}  // namespace

// The handler runs a whole comparison in one call and can be entered again while it runs, because
// each yield lets further clicks through. A click on Stop is such a nested call: it only raises
// StopCompare and resets the button, then returns to the outer call, which is still working. Until
// that one ends, comparing_ stays true, so a click on the button, already reading Compare again,
// does nothing.
void FormMain::Command3_Click() {
    TextFileName->clear();
    if (compareButtonStops_) {
        store_.StopCompare = true;
        yielder_.yield();
        showCompareButtonAs(false);
        yielder_.yield();
        return;
    }
    // A stopped comparison is still finishing, or a synchronisation runs: never start another.
    if (comparing_ || busySyncing())
        return;
    // Set before the first yield, so that a second click arriving during it meets the check above
    // and cannot start an overlapping run.
    comparing_ = true;
    yielder_.yield();
    store_.StopCompare = false;
    yielder_.yield();
    showCompareButtonAs(true);
    yielder_.yield();

    FolderValidation folders =
        ValidateFolders(QFile::encodeName(Combo1->currentText()).toStdString(),
                        QFile::encodeName(Combo2->currentText()).toStdString(), *fs_);
    // This exit comes before the labels are swapped and the old lists cleared, so only the button
    // and comparing_ need putting back.
    if (!folders.ok()) {
        message(folders.message, MessageStyle::Critical);
        showCompareButtonAs(false);
        comparing_ = false;
        return;
    }
    store_.Folder1 = folders.Folder1;
    store_.Folder2 = folders.Folder2;
    recordComparedPair(folders.trimmed1, folders.trimmed2);
    // The run goes by these, taken at once: a choice changed during a yield is the next run's.
    comparedInputs_ = currentInputs();
    const ComparisonInputs& inputs = *comparedInputs_;
    // A copy, since filter_ may be replaced while the run yields.
    const FileFilter filter = filter_;

    // The progress label takes the place of LabelAllFile for the run; failComparison and
    // finishComparison each swap them back.
    lblComparing->setText("Comparing ...");
    lblComparing->show();
    lblComparing->raise();
    LabelAllFile->hide();
    yielder_.yield();

    // The filter of this run: a pair picked from the history meanwhile applies to the next one.
    CompareOptions runOptions;
    runOptions.filter = filter;
    runOptions.ignoreHourShift = inputs.ignoreHourShift ? 1 : 0;
    runOptions.leaveOutTrash = inputs.remember || inputs.keepReplaced;
    if (runOptions.leaveOutTrash)
        runOptions.homeTrash = HomeTrashAsCompared(*fs_, store_.Folder1, store_.Folder2);
    // Dropped even when this run does not remember, so that no memory of an earlier pair stays
    // beside the new lists.
    comparedMemory_.reset();
    if (inputs.remember) {
        // Said once, on the status line: the comparison goes on as without memory.
        memoryNote_.clear();
        comparedMemory_ = std::make_unique<PairMemory>([this](const std::string& text) {
            // Notes are joined on one line: "A" followed by "B" reads "A; B".
            memoryNote_ += memoryNote_.empty() ? text : "; " + text;
            LabelTip->setText(QString::fromStdString(memoryNote_));
        });
        SyncWithMemory::OpenForWalk(*comparedMemory_, *fs_, store_.Folder1, store_.Folder2, false,
                                    runOptions);
    }
    CompareEngine engine(*fs_, yielder_, store_, runOptions, *this);
    // Counting comes first, and the previous lists stay until it succeeds; only then are they
    // cleared for the walk that fills them again.
    CompareOutcome outcome = engine.CountFiles();
    if (outcome.ok()) {
        lblComparing->setText(QString::number(store_.FilesLeft));
        yielder_.yield();
        resetForComparison();
        outcome = engine.WalkAndJoin();
    }
    if (!outcome.ok()) {
        failComparison(outcome);
        return;
    }
    finishComparison();
}

// Brings the window back to idle with empty lists. The button and comparing_ are restored before
// the message is shown, so the window is already usable when it appears.
void FormMain::failComparison(const CompareOutcome& outcome) {
    // The engine left no lists; nor is there a memory of them for a sync to write.
    resetForComparison();
    comparedMemory_.reset();
    lblComparing->hide();
    LabelAllFile->show();
    showCompareButtonAs(false);
    comparing_ = false;
    RefreshGrid(std::nullopt);
    message("The comparison could not finish: " + outcome.error + ".", MessageStyle::Critical);
}

void FormMain::showCompareButtonAs(bool stop) {
    // The flag, not the caption, decides what the next click does; setting both here keeps them in
    // step.
    compareButtonStops_ = stop;
    Command3->setText(stop ? kStopCaption : kCompareCaption);
}

void FormMain::resetForComparison() {
    hidePanel();
    view_.CurrentView = {};
    VScroll1->setRange(0, 0);
    store_.ResetLists();
    view_.FirstRow = 0;
    resetPendingCounters();
    // The captions are set to zero directly below, so a refresh still pending from earlier counts
    // is dropped.
    captionsStale_ = false;
    LabelNewFile->setText(QString::fromStdString(NewFilesCaption(0)));
    LabelChgFile->setText(QString::fromStdString(ChgFilesCaption(0)));
    LabelNewChgFile->setText(QString::fromStdString(NewChgFilesCaption(0)));
    LabelAllFile->setText(QString::fromStdString(SameFilesCaption(0)));
}

// Rewrites the captions only if the counts changed since the last call. With 3 new and 2 changed
// files, the combined tab is given 5.
void FormMain::flushComparisonCaptions() {
    if (!captionsStale_)
        return;
    captionsStale_ = false;
    LabelNewFile->setText(QString::fromStdString(NewFilesCaption(store_.NewCount())));
    LabelChgFile->setText(QString::fromStdString(ChgFilesCaption(store_.ChgCount())));
    LabelNewChgFile->setText(
        QString::fromStdString(NewChgFilesCaption(store_.NewCount() + store_.ChgCount())));
    LabelAllFile->setText(QString::fromStdString(SameFilesCaption(store_.SameCount())));
    lblComparing->setText(QString::number(store_.FilesLeft));
}

void FormMain::finishComparison() {
    // Shows the last counts, which may still be waiting for a refresh.
    flushComparisonCaptions();
    lblComparing->hide();
    LabelAllFile->show();
    const View shown = ViewAfterCompare(store_);
    const bool anyDifference = shown == View::NewChg;
    VScroll1->setMinimum(0);
    // InfoOf gives a pointer to the member of store_ that holds the view's list; its length sets
    // the scroll range.
    ResetGridScroll((store_.*InfoOf(shown).list).count());
    VScroll1->setSingleStep(1);
    VScroll1->setPageStep(25);
    VScroll1->setValue(0);
    showCompareButtonAs(false);
    // Cleared before the grid is drawn and before syncAfterCompare, so that the sync starts with
    // no comparison marked as running.
    comparing_ = false;
    RefreshGrid(shown);
    // The counts read like a finished walk's; say they are not.
    if (store_.StopCompare)
        LabelTip->setText(kStoppedNote);
    ShowUnreadableFolders();
    // closing_ is read after the message about unreadable folders, as the window may have been
    // closed by then.
    if (anyDifference && CheckSync->isChecked() && !closing_)
        syncAfterCompare();
}

void FormMain::ShowUnreadableFolders() {
    const std::vector<std::string>& folders = store_.UnreadableFolders;
    if (folders.empty())
        return;
    // Limits the length of the message: with 7 folders, five are named and the last line says "...
    // and 2 more."; with exactly 5, all are named and that line is left out.
    constexpr std::size_t kShown = 5;
    std::string text = std::to_string(folders.size()) +
                       (folders.size() == 1 ? " folder" : " folders") +
                       " could not be read; the files in " + (folders.size() == 1 ? "it" : "them") +
                       " and their counterparts are not in the lists:\r\n";
    for (std::size_t i = 0; i < folders.size() && i < kShown; ++i)
        text += "\r\n" + folders[i];
    if (folders.size() > kShown)
        text += "\r\n... and " + std::to_string(folders.size() - kShown) + " more.";
    message(text, MessageStyle::Exclamation);
}

}  // namespace pairwell
