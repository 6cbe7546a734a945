#pragma once
// Access-control documents (Web Access Control) for the key manager's own files: the
// owner may read, write and control them; the public key file is also readable by anyone,
// so that other users can seal mail to its owner.

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace corvane::pod {

QByteArray keyFileAclDocument(const QUrl& file, const QString& ownerWebId, bool publicRead);

} // namespace corvane::pod
