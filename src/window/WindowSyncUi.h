/*
 * Forwards the calls of a synchronisation straight to the main window's widgets, converting
 * std::string text to QString as UTF-8 on the way. It keeps no state but a reference to the
 * window, which must therefore outlive it. Grid drawing and messages are handed to the window's
 * own methods.
 */
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "sync/SyncUi.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"

namespace pairwell {

// What a synchronisation shows, mapped onto the window's widgets.
class WindowSyncUi : public SyncUi {
  public:
    explicit WindowSyncUi(FormMain& w) : w_(w) {}
    void setFileNameText(const std::string& text) override {
        w_.TextFileName->setText(QString::fromStdString(text));
    }
    void showSyncButtons(bool visible) override {
        for (QPushButton* b : {w_.Command4, w_.Command5, w_.Command6})
            b->setVisible(visible);
    }
    void showStopButton(SyncDirection which) override {
        // Both shows Command10, LeftToRight Command9 and anything else Command8; raise() then
        // lifts it above overlapping siblings.
        QPushButton* stop = which == SyncDirection::Both          ? w_.Command10
                            : which == SyncDirection::LeftToRight ? w_.Command9
                                                                  : w_.Command8;
        stop->show();
        stop->raise();
    }
    void hideStopButtons() override {
        for (QPushButton* b : {w_.Command8, w_.Command9, w_.Command10})
            b->hide();
    }
    void setProgressCaption(const std::string& caption) override {
        w_.lblComparing->setText(QString::fromStdString(caption));
    }
    void showProgress(bool visible) override {
        w_.lblComparing->setVisible(visible);
        if (visible)
            w_.lblComparing->raise();
        // The two labels take turns: LabelAllFile is hidden while the progress caption shows and
        // comes back when it goes.
        w_.LabelAllFile->setVisible(!visible);
    }
    void setTabCaption(SyncTab tab, const std::string& caption) override {
        // The enum value is the index into tabs(), so the order of SyncTab and that of the tabs
        // must stay the same.
        w_.tabs()[static_cast<std::size_t>(tab)]->setText(QString::fromStdString(caption));
    }
    void clearGrid() override { w_.ClearGridRows(); }
    void resetScroll(std::int32_t count) override {
        w_.VScroll1->setMinimum(0);
        w_.ResetGridScroll(count);
        w_.VScroll1->setSingleStep(1);
        w_.VScroll1->setPageStep(25);
        w_.VScroll1->setValue(0);
    }
    void drawGrid(const std::string& view) override { w_.RefreshGrid(view); }
    void message(const std::string& text, int style) override { w_.message(text, style); }

  private:
    FormMain& w_;
};

}  // namespace pairwell
