// PodClient: listing, creating and deleting containers, and owner-only access control.
#include "base/log.h"
#include "pod/client/link_header.h"
#include "pod/client/pod_client.h"
#include "pod/client/pod_client_impl.h"
#include "pod/turtle/turtle.h"

#include <exception>

namespace corvane::pod {
namespace {

// Leaves scheme, host and port, which is the key of `fileAclSuffixes`: files of one server share
// an entry, while another port gets its own.
QString originOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

QUrl asContainer(QUrl url)
{
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

// The container `name` under `parentPath` of the data directory; never outside it.
QUrl folderUrl(const QUrl& podRoot, const QString& parentPath, const QString& name)
{
    // Only `name` is checked here; `parentPath` may hold several segments and is covered by the
    // prefix test below.
    if (!isValidContainerName(name))
        throwText(QStringLiteral("Invalid folder name \"%1\"").arg(name));
    const QUrl data = containerUrlIn(podRoot, dataDirectoryPath());
    const QUrl parent = parentPath.isEmpty() ? data : urlBelow(data, parentPath + QLatin1Char('/'));
    const QUrl url = urlBelow(parent, name + QLatin1Char('/'));
    const std::optional<QString> path = pathInPod(podRoot, url);
    // Tests the finished URL, so a parent path that climbs out of the data directory is refused
    // however it was written. The slash matters: without it, a sibling such as "corvane/database/"
    // would pass as being under "corvane/data".
    if (!path || !path->startsWith(dataDirectoryPath() + QLatin1Char('/')))
        throwText(QStringLiteral("Invalid folder path \"%1\"").arg(parentPath));
    return url;
}

} // namespace

// Treats a container that is already there as success with `created` false; other failures throw.
// In each case the answer is handed back so that the caller can look for the access-control link
// in its headers.
QCoro::Task<ContainerPut> PodClient::Impl::putContainer(QUrl url)
{
    const HttpHeaders headers{{"Content-Type", kTurtle},
                              {"If-None-Match", "*"},
                              {"Link", "<http://www.w3.org/ns/ldp#BasicContainer>; rel=\"type\""}};
    HttpResponse answer = co_await send("PUT", url, headers);
    if (answer.status == 409) {
        // Some servers refuse any PUT to an existing container with a conflict rather than a
        // failed precondition; others answer so when the parent is missing. Ask which.
        HttpResponse head = co_await send("HEAD", url);
        if (head.isSuccess())
            co_return ContainerPut{false, std::move(head)};
    }
    if (answer.status == 404 || answer.status == 409) {
        // Servers that do not create intermediate containers refuse until the parent exists.
        const QUrl parent = parentContainerOf(url);
        if (parent != url) {
            // Recurses upwards until a parent exists or can be made, then repeats the refused PUT.
            // With only a/ present, a/b/c/ is refused, a/b/ is created, and a/b/c/ is sent again.
            // The parent's result is ignored because an existing parent serves as well; a real
            // failure there throws and ends the climb.
            co_await putContainer(parent);
            answer = co_await send("PUT", url, headers);
        }
    }
    if (answer.status == 412)
        co_return ContainerPut{false, std::move(answer)};
    if (!answer.isSuccess())
        throwForStatus(answer, url);
    co_return ContainerPut{true, std::move(answer)};
}

// Tries the sources for the document's address from cheapest to dearest, so a request is spent on
// finding it only when neither the hint nor a learnt suffix gives one.
QCoro::Task<void> PodClient::Impl::ensureOwnerAcl(QUrl resource, AclScope scope, std::optional<HttpResponse> hint)
{
    std::optional<QUrl> acl = hint ? aclLinkOf(*hint, resource) : std::nullopt;
    const QString origin = originOf(resource);
    const bool file = scope == AclScope::File;
    if (!acl && file) {
        // A HEAD per written file only to read the same naming again would cost as much as
        // the write itself.
        const auto suffix = fileAclSuffixes.constFind(origin);
        // Joins encoded texts, so escapes in the file name stay as they are: notes.ttl with the
        // suffix ".acl" gives notes.ttl.acl.
        if (suffix != fileAclSuffixes.cend())
            acl = QUrl(resource.toString(QUrl::FullyEncoded) + *suffix, QUrl::StrictMode);
    }
    if (!acl) {
        const HttpResponse head = co_await send("HEAD", resource);
        acl = aclLinkOf(head, resource);
        if (acl && file) {
            const QString resourceText = resource.toString(QUrl::FullyEncoded);
            const QString aclText = acl->toString(QUrl::FullyEncoded);
            // Learns a suffix only when the document's URL is the file's URL plus a non-empty tail
            // without a slash. A server that keeps these documents under another path teaches
            // nothing, and its files go on being asked about one by one.
            if (aclText.startsWith(resourceText) && aclText.size() > resourceText.size()
                && !aclText.mid(resourceText.size()).contains(QLatin1Char('/')))
                fileAclSuffixes.insert(origin, aclText.mid(resourceText.size()));
        }
    }
    if (!acl) {
        logPod(QStringLiteral("the server names no access-control document for %1").arg(shown(resource)));
        co_return;
    }
    const AccessGrant grant{resource, *acl, requireWebId(kNotSignedIn), scope, false};
    // Created only when there is none: an existing document may carry the owner's sharing.
    const HttpResponse answer = co_await send("PUT", *acl, {{"Content-Type", kTurtle}, {"If-None-Match", "*"}},
                                              accessControlDocument(grant).toUtf8());
    // 412 means a document is already there, which is left as it stands.
    if (!answer.isSuccess() && answer.status != 412)
        throwForStatus(answer, *acl);
}

// Works depth first: files, then subfolders, then the container itself, since a server may refuse
// to delete one that still has members. A container that is already gone counts as done, so the
// call can be repeated after a partial failure.
QCoro::Task<void> PodClient::Impl::deleteTree(PodClient& client, QUrl container)
{
    const HttpResponse answer = co_await send("GET", container, {{"Accept", kTurtle}});
    if (answer.status == 404)
        co_return;
    if (answer.status != 200)
        throwForStatus(answer, container);
    ContainerListing listing;
    try {
        listing = parseContainerListing(answer.body, container);
    } catch (const TurtleError&) {
        throwText(QStringLiteral("Unable to read the listing of %1").arg(shown(container)));
    }

    std::exception_ptr firstFailure;
    for (const ContainerMember& file : listing.files) {
        try {
            // Goes through the client's `deleteFile` rather than a bare DELETE, so protected files
            // are refused and each file's access-control document and key go with it.
            co_await client.deleteFile(file.url);
        } catch (const PodError& error) {
            logPod(QStringLiteral("failed to delete %1: %2").arg(shown(file.url), QString::fromUtf8(error.what())));
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    for (const ContainerMember& folder : listing.containers) {
        try {
            co_await deleteTree(client, folder.url);
        } catch (const PodError&) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    // Anything left inside ends the call here, before the container's own DELETE is sent.
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    const HttpResponse deleted = co_await send("DELETE", container);
    if (!deleted.isSuccess() && deleted.status != 404)
        throwForStatus(deleted, container);
}

QCoro::Task<ContainerListing> PodClient::listContainer(QUrl url)
{
    d->requireWebId(kNotSignedIn);
    url = asContainer(url);
    const HttpResponse answer = co_await d->send("GET", url, {{"Accept", kTurtle}});
    if (answer.status != 200)
        throwForStatus(answer, url);
    try {
        co_return parseContainerListing(answer.body, url);
    } catch (const TurtleError&) {
        throwText(QStringLiteral("Unable to read the listing of %1").arg(shown(url)));
    }
}

// Calling this for an existing folder is not an error: `created` is not looked at, and the folder
// gets an access-control document only if it lacks one.
QCoro::Task<QUrl> PodClient::createContainer(QString parentPath, QString name)
{
    d->requireWebId(kNotSignedIn);
    const QUrl url = folderUrl(co_await podRootOf(), parentPath, name);
    ContainerPut put = co_await d->putContainer(url);
    co_await d->ensureOwnerAcl(url, AclScope::Container, std::move(put.answer));
    co_return url;
}

QCoro::Task<void> PodClient::deleteContainer(QString parentPath, QString name)
{
    d->requireWebId(kNotSignedIn);
    const QUrl url = folderUrl(co_await podRootOf(), parentPath, name);
    // The retry waits for a flag because C++ does not allow `co_await` inside a catch handler. A
    // failure of the second pass reaches the caller.
    bool failed = false;
    try {
        co_await d->deleteTree(*this, url);
    } catch (const PodError& error) {
        // A server may refuse a container that still looked non-empty a moment ago; one
        // more pass clears what the first one left.
        logPod(QStringLiteral("deleting %1 needs a second pass: %2").arg(shown(url), QString::fromUtf8(error.what())));
        failed = true;
    }
    if (failed)
        co_await d->deleteTree(*this, url);
}

} // namespace corvane::pod
