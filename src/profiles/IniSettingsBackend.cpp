// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/IniSettingsBackend.h"

#include <QStandardPaths>
#include <QStringList>

namespace pairwell {

namespace {

// Maps registry-like keys and values onto the groups and entries of an INI file. GroupOf and
// ValueEntry turn a key path into a full entry name, and the methods pass those names to the one
// shared QSettings object. Each change is followed by a sync, which writes it to the file at once.
const QString kKeyMarker = QStringLiteral(".key");
const QString kValuePrefix = QStringLiteral(".v");

QString EscapeName(const std::string& name) {
    QString escaped;
    const QString text = QString::fromStdString(name);
    // The percent sign is escaped too, so different names stay different: "a/b" gives "a%2Fb",
    // while a name that already reads "a%2Fb" gives "a%252Fb". A dot matters only in first place,
    // where markers and values have theirs.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%')
            escaped += QStringLiteral("%25");
        else if (c == u'/')
            escaped += QStringLiteral("%2F");
        else if (c == u'\\')
            escaped += QStringLiteral("%5C");
        else if (c == u'.' && i == 0)
            escaped += QStringLiteral("%2E");
        else
            escaped += c;
    }
    return escaped;
}

QString GroupOf(const KeyPath& key) {
    QStringList names;
    for (const auto& name : key)
        names << EscapeName(name);
    return names.join(u'/');
}

QString ValueEntry(const KeyPath& key, const std::string& name) {
    return GroupOf(key) + u'/' + kValuePrefix + EscapeName(name);
}

// Names that are not valid UTF-8 (folder paths are bytes) are kept as bytes instead.
bool IsUtf8(const std::string& text) {
    return QString::fromStdString(text).toStdString() == text;
}

}  // namespace

QString DefaultSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Pairwell/profiles.ini");
}

IniSettingsBackend::IniSettingsBackend(const QString& filePath)
    : settings_(filePath, QSettings::IniFormat) {}

bool IniSettingsBackend::keyExists(const KeyPath& key) {
    // Only the marker counts: a value written without createKey does not make its key exist.
    return settings_.contains(GroupOf(key) + u'/' + kKeyMarker);
}

void IniSettingsBackend::createKey(const KeyPath& key) {
    settings_.setValue(GroupOf(key) + u'/' + kKeyMarker, QStringLiteral("1"));
    settings_.sync();
}

bool IniSettingsBackend::hasSubkeys(const KeyPath& key) {
    // childGroups looks at the current group, so it is entered for this one question. It must be
    // left again, because the other methods use full names that would otherwise be taken relative
    // to it.
    settings_.beginGroup(GroupOf(key));
    const bool has = !settings_.childGroups().isEmpty();
    settings_.endGroup();
    return has;
}

void IniSettingsBackend::deleteKey(const KeyPath& key) {
    // Removing a group takes its marker, its values and all subkeys below it.
    settings_.remove(GroupOf(key));
    settings_.sync();
}

std::optional<std::string> IniSettingsBackend::readValue(const KeyPath& key,
                                                         const std::string& name) {
    const QVariant value = settings_.value(ValueEntry(key, name));
    // A missing entry gives an invalid QVariant and ends in the default case, so it stays distinct
    // from a stored empty string.
    switch (value.typeId()) {
        case QMetaType::QString:
            return value.toString().toStdString();
        case QMetaType::QByteArray:
            return value.toByteArray().toStdString();
        default:
            return std::nullopt;
    }
}

void IniSettingsBackend::writeValue(const KeyPath& key, const std::string& name,
                                    const std::string& value) {
    // Bytes that are not UTF-8 would be replaced on the way into a QString and could not be
    // recovered, so they are stored as a byte array, which readValue hands back unchanged.
    if (IsUtf8(value))
        settings_.setValue(ValueEntry(key, name), QString::fromStdString(value));
    else
        settings_.setValue(ValueEntry(key, name), QByteArray::fromStdString(value));
    settings_.sync();
}

}  // namespace pairwell
