// SPDX-License-Identifier: GPL-3.0-or-later
// The Compare button, which is also the Stop button while a comparison runs.
#include "window/CompareController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <chrono>
#include <mutex>
#include <thread>

#include "compare/Captions.h"
#include "compare/HomeTrash.h"
#include "compare/Vocabulary.h"
#include "memory/ContentHashCache.h"
#include "platform/Dialogs.h"
#include "profiles/PairIgnoreRules.h"
#include "remember/SyncWithMemory.h"
#include "remote/ConnectionTest.h"
#include "sync/SyncProgress.h"
#include "window/ClickLabel.h"
#include "window/CompareMessages.h"

namespace pairwell {

namespace {
constexpr const char* kCompareCaption = "Compare";
constexpr const char* kStopCaption = "Stop";
constexpr const char* kStoppedNote = "Comparison stopped: the lists are incomplete";

void AddNote(std::string& notes, const std::string& text) {
    if (!text.empty())
        notes += notes.empty() ? text : "; " + text;
}
}  // namespace

CompareController::CompareController(CompareWidgets widgets, CompareShared shared,
                                     CompareWindowCalls calls)
    : w_(widgets), shared_(shared), calls_(std::move(calls)) {}

// A far side given up by a Stop is still being let go: its ssh ends within a moment, and no
// ssh, nor its question, outlives the window.
CompareController::~CompareController() {
    for (std::thread& letGo : lettingGo_)
        letGo.join();
}

void CompareController::Command3_Click() {
    w_.TextFileName->clear();
    if (compareButtonStops_) {
        shared_.store.StopCompare = true;
        shared_.yielder.yield();
        showCompareButtonAs(false);
        shared_.yielder.yield();
        return;
    }
    // A stopped comparison is still finishing, or a synchronisation runs: never start another.
    if (comparing_ || calls_.syncing())
        return;
    comparing_ = true;
    shared_.yielder.yield();
    shared_.store.StopCompare = false;
    shared_.yielder.yield();
    showCompareButtonAs(true);
    shared_.yielder.yield();

    // ssh may take a while, or ask a question, before the far side opens: the status says so.
    const QString tip = w_.LabelTip->text();
    RemoteOpener opener;
    if (calls_.openRemote)
        opener = [this](const RemoteName& name, const std::string& root) {
            return openFarSide(name, root);
        };
    FolderValidation folders =
        ValidateFolders(QFile::encodeName(w_.Combo1->currentText()).toStdString(),
                        QFile::encodeName(w_.Combo2->currentText()).toStdString(), shared_.fs,
                        FolderText::Trimmed, opener);
    w_.LabelTip->setText(tip);
    if (!folders.ok()) {
        // Stopped while a far side was being reached: nothing went wrong to be told.
        if (!shared_.store.StopCompare)
            calls_.message(folders.message, MessageStyle::Critical);
        showCompareButtonAs(false);
        comparing_ = false;
        return;
    }
    // A bad rule compares nothing: the lists would hold what the user meant to leave out.
    const std::string ignoreText = shared_.ignoreText;
    const PairIgnoreRules rules = ReadPairIgnoreRules(ignoreText);
    if (rules.error) {
        calls_.message(IgnoreRuleMessage(*rules.error), MessageStyle::Exclamation);
        showCompareButtonAs(false);
        comparing_ = false;
        return;
    }
    shared_.store.Folder1 = folders.Folder1;
    shared_.store.Folder2 = folders.Folder2;
    calls_.recordComparedPair(folders.trimmed1, folders.trimmed2);
    // The run goes by these, taken at once: a choice changed during a yield is the next run's.
    comparedInputs_ = calls_.currentInputs();
    const bool byContent = calls_.compareByContent && calls_.compareByContent();
    comparedByContent_ = byContent;
    comparedIgnoreText_ = ignoreText;
    const ComparisonInputs& inputs = *comparedInputs_;
    const FileFilter filter = shared_.filter;

    w_.lblComparing->setText("Comparing ...");
    w_.lblComparing->show();
    w_.lblComparing->raise();
    w_.LabelAllFile->hide();
    shared_.yielder.yield();

    // The filter of this run: a pair picked from the history meanwhile applies to the next one.
    CompareOptions runOptions;
    runOptions.filter = filter;
    runOptions.ignore = rules.rules;
    runOptions.side1 = folders.Side1;
    runOptions.side2 = folders.Side2;
    runOptions.ignoreHourShift = inputs.ignoreHourShift ? 1 : 0;
    runOptions.leaveOutTrash = inputs.remember || inputs.keepReplaced;
    if (runOptions.leaveOutTrash)
        runOptions.homeTrash =
            HomeTrashAsCompared(shared_.fs, shared_.store.Folder1, shared_.store.Folder2);
    comparedMemory_.reset();
    memoryNote_.clear();
    cacheNote_.clear();
    contentShown_.reset();
    listingShown_.reset();
    if (inputs.remember) {
        // Said once, on the status line: the comparison goes on as without memory.
        comparedMemory_ = std::make_unique<PairMemory>([this](const std::string& text) {
            AddNote(memoryNote_, text);
            showNotes();
        });
        SyncWithMemory::OpenForWalk(*comparedMemory_, shared_.fs, shared_.store.Folder1,
                                    shared_.store.Folder2, false, runOptions);
    }
    // Kept whether or not the memory is on; a cache that cannot be read compares as empty.
    std::optional<ContentHashCache> hashCache;
    if (byContent) {
        runOptions.byContent = true;
        hashCache.emplace(SyncMemory::DefaultFolder());
        runOptions.hashCache = &*hashCache;  // read while the trees are listed
    }
    CompareEngine engine(shared_.fs, shared_.yielder, shared_.store, runOptions, *this);
    CompareOutcome outcome = engine.CountFiles();
    if (outcome.ok()) {
        w_.lblComparing->setText(QString::number(shared_.store.FilesLeft));
        shared_.yielder.yield();
        resetForComparison();
        outcome = engine.WalkAndJoin();
    }
    // The hashes read stay true of their files' keys, even after a stop or a failure.
    if (hashCache) {
        if (const HashCacheStatus opened = hashCache->opened(); !opened.ok())
            AddNote(cacheNote_, opened.message);
        const HashCacheStatus saved = hashCache->save();
        if (!saved.ok() && cacheNote_.find(saved.message) == std::string::npos)
            AddNote(cacheNote_, saved.message);
    }
    if (contentShown_ || listingShown_ || !cacheNote_.empty())
        showNotes();  // the bytes read give way to what is still worth saying
    if (!outcome.ok()) {
        failComparison(outcome);
        return;
    }
    finishComparison();
}

void CompareController::failComparison(const CompareOutcome& outcome) {
    // The engine left no lists; nor is there a memory of them for a sync to write.
    resetForComparison();
    comparedMemory_.reset();
    w_.lblComparing->hide();
    w_.LabelAllFile->show();
    showCompareButtonAs(false);
    comparing_ = false;
    calls_.refreshGrid(std::nullopt);
    calls_.message("The comparison could not finish: " + outcome.error + ".",
                   MessageStyle::Critical);
}

void CompareController::contentRead(std::int64_t done, std::int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (contentShown_ && now - *contentShown_ < kProgressInterval && done < total)
        return;
    contentShown_ = now;
    w_.LabelTip->setText(QString::fromStdString(ContentReadText(done, total)));
}

void CompareController::listingGrew(int side, std::int64_t files) {
    // Told every few milliseconds: the root's name is read again only when it would be shown.
    const auto now = std::chrono::steady_clock::now();
    if (listingShown_ && now - *listingShown_ < kProgressInterval)
        return;
    const FolderName name =
        ParseFolderName(side == 1 ? shared_.store.Folder1 : shared_.store.Folder2);
    const auto* far = std::get_if<RemoteName>(&name);
    if (!far)
        return;  // a folder here lists too quickly to be worth a word
    listingShown_ = now;
    w_.LabelTip->setText(QString::fromStdString(ListingCaption(*far, files)));
}

void CompareController::showNotes() {
    std::string notes = memoryNote_;
    AddNote(notes, cacheNote_);
    w_.LabelTip->setText(QString::fromStdString(notes));
}

void CompareController::showCompareButtonAs(bool stop) {
    compareButtonStops_ = stop;
    w_.Command3->setText(stop ? kStopCaption : kCompareCaption);
}

void CompareController::resetForComparison() {
    calls_.hidePanel();
    shared_.view.CurrentView = {};
    w_.VScroll1->setRange(0, 0);
    shared_.store.ResetLists();
    shared_.view.FirstRow = 0;
    calls_.resetPendingCounters();
    captionsStale_ = false;
    w_.LabelNewFile->setText(QString::fromStdString(NewFilesCaption(0)));
    w_.LabelChgFile->setText(QString::fromStdString(ChgFilesCaption(0)));
    w_.LabelNewChgFile->setText(QString::fromStdString(NewChgFilesCaption(0)));
    w_.LabelAllFile->setText(QString::fromStdString(SameFilesCaption(0)));
}

OpenedSide CompareController::openFarSide(const RemoteName& name, const std::string& root) {
    w_.LabelTip->setText(QString::fromStdString(ConnectingCaption(name)));
    struct Opening {
        std::mutex mutex;
        std::optional<OpenedSide> opened;
    };
    auto opening = std::make_shared<Opening>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([opening, open = calls_.openRemote, name, root, stop] {
        OpenedSide opened = open(name, root, stop);
        std::lock_guard lock(opening->mutex);
        opening->opened = std::move(opened);
    });
    constexpr std::chrono::milliseconds kLook{2};
    for (;;) {
        {
            std::lock_guard lock(opening->mutex);
            if (opening->opened) {
                worker.join();
                return std::move(*opening->opened);
            }
        }
        shared_.yielder.yield();
        if (shared_.store.StopCompare || calls_.closing()) {
            // ssh is ended, which takes a moment: its thread drops what it opened once done.
            stop->store(true);
            lettingGo_.push_back(std::move(worker));
            return {OpenedSide::State::Failed, nullptr, "stopped"};
        }
        std::this_thread::sleep_for(kLook);
    }
}

void CompareController::flushComparisonCaptions() {
    if (!captionsStale_)
        return;
    captionsStale_ = false;
    w_.LabelNewFile->setText(QString::fromStdString(NewFilesCaption(shared_.store.NewCount())));
    w_.LabelChgFile->setText(QString::fromStdString(ChgFilesCaption(shared_.store.ChgCount())));
    w_.LabelNewChgFile->setText(QString::fromStdString(
        NewChgFilesCaption(shared_.store.NewCount() + shared_.store.ChgCount())));
    w_.LabelAllFile->setText(QString::fromStdString(SameFilesCaption(shared_.store.SameCount())));
    w_.lblComparing->setText(QString::number(shared_.store.FilesLeft));
}

void CompareController::finishComparison() {
    flushComparisonCaptions();
    w_.lblComparing->hide();
    w_.LabelAllFile->show();
    const View shown = ViewAfterCompare(shared_.store);
    const bool anyDifference = shown == View::NewChg;
    calls_.scrollGridToTop((shared_.store.*InfoOf(shown).list).count());
    showCompareButtonAs(false);
    comparing_ = false;
    calls_.refreshGrid(shown);
    // The counts read like a finished walk's; say they are not.
    if (shared_.store.StopCompare)
        w_.LabelTip->setText(kStoppedNote);
    ShowLeftOutFiles();
    if (anyDifference && w_.CheckSync->isChecked() && !calls_.closing())
        calls_.syncAfterCompare();
}

void CompareController::ShowLeftOutFiles() {
    const std::string text =
        LeftOutFilesMessage(shared_.store.UnreadableFolders, shared_.store.ChangedWhileRead);
    if (!text.empty())
        calls_.message(text, MessageStyle::Exclamation);
}

}  // namespace pairwell
