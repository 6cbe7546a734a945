#pragma once
// Where the key manager's files live in a Pod, and how a resource's URL maps to the path
// stored next to its key (the path relative to the Pod root) and back.

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane::pod {

struct KeyFileUrls {
    QUrl appFolder;         // corvane/
    QUrl dataFolder;        // corvane/data/
    QUrl encryptionFolder;  // corvane/encryption/
    QUrl sharingFolder;     // corvane/sharing/
    QUrl masterKeyFile;     // corvane/encryption/enc-keys.ttl
    QUrl index;             // corvane/encryption/ind-keys.ttl
    QUrl keyChange;         // corvane/encryption/key-change.ttl, only while a change is unfinished
    QUrl publicKeyFile;     // corvane/sharing/public-key.ttl
};

/// The URLs under `podRoot` (which ends with "/").
KeyFileUrls keyFileUrls(const QUrl& podRoot);

/// The form in which URLs are written into documents and compared: fully percent-encoded.
QString urlText(const QUrl& url);

/// `url`'s path relative to `podRoot`, or none when `url` is not inside the Pod.
std::optional<QString> podRelativePath(const QUrl& podRoot, const QUrl& url);
/// The URL of `path` (relative to `podRoot`).
QUrl urlFromPodPath(const QUrl& podRoot, const QString& path);

} // namespace corvane::pod
