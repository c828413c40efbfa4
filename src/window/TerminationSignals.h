// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

namespace pairwell {

class FormMain;

// SIGTERM and SIGHUP, turned into a Qt signal on the event loop: the handler only writes a byte
// to a pipe, and the loop reads it at its next pass (within a run, at the next yield). One at a
// time; the previous handlers come back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

  signals:
    void received();

  private:
    void drain();
    QSocketNotifier* notifier_ = nullptr;
};

// A termination signal ends the program as its Exit does: a run stops at once, its copy under
// way given up, and no message is shown.
void ExitOnTerminationSignals(FormMain& window);

}  // namespace pairwell
