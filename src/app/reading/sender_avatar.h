#pragma once
// A sender's avatar: initials in a circle whose colour follows from the address text, so
// one sender always looks the same (reading pane header and message list rows).

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvane {

/// "?" for an empty display name, its first letter for one word, the first letters of the
/// first two words otherwise; upper-cased.
QString _initials(const QString& address);

/// One of ten colours, chosen by the sum of the address text's UTF-16 code units.
QColor avatarColor(const QString& address);

/// The two functions for QML (SenderAvatar.qml).
class SenderAvatarStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QString initials(const QString& address) { return _initials(address); }
    Q_INVOKABLE static QColor color(const QString& address) { return avatarColor(address); }
};

} // namespace corvane
