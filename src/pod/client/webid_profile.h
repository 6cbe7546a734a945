#pragma once
// What the program reads from a WebID profile: the storage (Pod root) it names.

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane::pod {

/// The first pim:storage of `webId` in the profile document `turtle` (fetched from
/// `documentUrl`), ending with "/"; none when the profile names no http(s) storage.
/// Throws TurtleError when the text is not Turtle.
std::optional<QUrl> storageFromProfile(QByteArrayView turtle, const QUrl& documentUrl, const QString& webId);

} // namespace corvane::pod
