#pragma once
// Addresses inside a Pod: the app's data directory, turning paths into URLs under a Pod
// root, the files the ordinary write and delete must never touch, and the names a new
// container may have. Pure functions; the Pod root itself comes from PodClient.

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane::pod {

/// "corvane/data": every mail folder and file lives below it.
QString dataDirectoryPath();

/// What a relative resource path is relative to.
enum class PathBase { DataDirectory, AppFolder, PodRoot };

/// True for texts that begin with "http://" or "https://".
bool isAbsoluteUrl(QStringView text);

/// The Pod root guessed from the WebID's own address: origin + "/" + its first path
/// segment + "/" (origin + "/" when the path has no segment). Only for profiles that name
/// no storage. Empty when `webId` is not an http(s) URL.
QUrl podRootFromWebIdAddress(const QString& webId);

/// `relativePath` (decoded text, "/"-separated) below the container `base` (ending with
/// "/"), with "." and ".." segments resolved. Characters that need it are percent-encoded.
QUrl urlBelow(const QUrl& base, const QString& relativePath);

/// The file URL of `pathFromRoot` in the Pod at `podRoot`.
QUrl fileUrlIn(const QUrl& podRoot, const QString& pathFromRoot);
/// The container URL of `pathFromRoot` in the Pod at `podRoot`; always ends with "/".
QUrl containerUrlIn(const QUrl& podRoot, const QString& pathFromRoot);

/// The URL of a resource given as an absolute URL or as a path relative to `base`.
QUrl resourceUrlIn(const QUrl& podRoot, const QString& pathOrUrl, PathBase base);

/// The decoded path of `url` relative to `podRoot` ("corvane/data/inbox/x.ttl"), or none
/// when the URL lies outside that Pod.
std::optional<QString> pathInPod(const QUrl& podRoot, const QUrl& url);

/// The key manager's files, their access-control documents and those of the app's top
/// folders: only the key manager may rewrite them, never the ordinary write or delete.
bool isProtectedPath(const QString& pathFromRoot);
/// True for the URL of a Pod's inbox container (".../corvane/data/inbox/").
bool isInboxContainer(const QUrl& url);
/// Same scheme, host and port (a missing port is the scheme's default).
bool sameOrigin(const QUrl& a, const QUrl& b);
/// `isProtectedPath` for a URL in the Pod at `podRoot`; URLs outside it are not protected.
bool isProtectedUrl(const QUrl& podRoot, const QUrl& url);

/// A folder name the Pod accepts as a container name: not empty, not starting with ".",
/// no white space and none of / \ # ? % & + @ = < > " | * : !
bool isValidContainerName(QStringView name);

/// The URL of the container that holds `url` (ending with "/").
QUrl parentContainerOf(const QUrl& url);

/// The last segment of `url`'s path, decoded ("x.ttl"; "inbox" for ".../inbox/").
QString lastSegmentOf(const QUrl& url);

} // namespace corvane::pod
