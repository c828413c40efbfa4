// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace pairwell::testing {

// A settings file of its own for one test, inside the test-mode configuration folder (never the
// user's), removed with its folder at the end; parallel tests never share one.
class TestSettingsFile {
  public:
    TestSettingsFile() : dir_(Base() + QStringLiteral("/pairwell-XXXXXX")) {}
    QString path(const QString& name = QStringLiteral("profiles.ini")) const {
        return dir_.filePath(name);
    }

  private:
    static QString Base() {
        const QString base =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QDir().mkpath(base);
        return base;
    }
    QTemporaryDir dir_;
};

}  // namespace pairwell::testing
