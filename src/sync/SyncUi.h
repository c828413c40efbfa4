#pragma once

#include <cstdint>
#include <string>

#include "sync/SyncState.h"

namespace pairwell {

// The four view tabs, which a verification retitles with its counts.
enum class SyncTab { NewFile, ChgFile, NewChgFile, AllFile };

// What a synchronisation shows in the window. The window maps these onto its widgets; the
// command line and the tests implement them as they need. Texts are plain bytes (UTF-8).
class SyncUi {
  public:
    virtual ~SyncUi() = default;

    // TextFileName, the full path of the row under the pointer.
    virtual void setFileNameText(const std::string& text) = 0;
    // Command4, Command5 and Command6 together.
    virtual void showSyncButtons(bool visible) = 0;
    // Command10 for Both, Command9 for LeftToRight, Command8 for RightToLeft.
    virtual void showStopButton(SyncDirection which) = 0;
    virtual void hideStopButtons() = 0;
    // The progress label lblComparing.
    virtual void setProgressCaption(const std::string& caption) = 0;
    // True: lblComparing visible in front, LabelAllFile (in its place) hidden; false: the reverse.
    virtual void showProgress(bool visible) = 0;
    virtual void setTabCaption(SyncTab tab, const std::string& caption) = 0;
    // ClearGridRows.
    virtual void clearGrid() = 0;
    // VScroll1 set up for a list of count entries and put at its top.
    virtual void resetScroll(std::int32_t count) = 0;
    // RefreshGrid with a view code.
    virtual void drawGrid(const std::string& view) = 0;
    // A modal message box with style 16, 48 or 64 and the application's title.
    virtual void message(const std::string& text, int style) = 0;
};

// Shows nothing; a base for front ends that only care about a few of the calls.
class QuietSyncUi : public SyncUi {
  public:
    void setFileNameText(const std::string&) override {}
    void showSyncButtons(bool) override {}
    void showStopButton(SyncDirection) override {}
    void hideStopButtons() override {}
    void setProgressCaption(const std::string&) override {}
    void showProgress(bool) override {}
    void setTabCaption(SyncTab, const std::string&) override {}
    void clearGrid() override {}
    void resetScroll(std::int32_t) override {}
    void drawGrid(const std::string&) override {}
    void message(const std::string&, int) override {}
};

}  // namespace pairwell
