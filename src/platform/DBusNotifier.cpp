// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DBusNotifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace pairwell {

// Builds one Notify method call and hands it to the session bus, over the connection Qt shares
// across the program. The body is escaped first, so "a < b" travels as "a &lt; b", while the
// summary goes as it is.
void DBusNotifier::notify(const std::string& summary, const std::string& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    const QString appName = QCoreApplication::applicationName();
    // Most notification services read the body as markup: a '<' or '&' in it shows as written.
    const QString text = QString::fromStdString(body).toHtmlEscaped();
    // Notify reads its arguments by position and type, so their order and the unsigned 0 matter: 0
    // replaces no earlier notice, and -1 leaves the expiry to the service.
    call << appName << 0u << QString("io.pairwell.Pairwell") << QString::fromStdString(summary)
         << text << QStringList() << QVariantMap{{"desktop-entry", QString("io.pairwell.Pairwell")}}
         << -1;
    bus.send(call);
}

}  // namespace pairwell
