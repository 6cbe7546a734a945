// PodClient: reading, writing, creating and deleting files.
#include "pod/auth/sign_in_error.h"
#include "pod/client/content_type.h"
#include "pod/client/link_header.h"
#include "pod/client/pod_client.h"
#include "pod/client/pod_client_impl.h"

namespace corvane::pod {
namespace {

bool endsWithTtl(const QString& name)
{
    return name.toLower().endsWith(QLatin1String(".ttl"));
}

// The Slug goes as written (servers encode it for the URL themselves); only bytes that a
// header cannot carry are percent-encoded.
QByteArray slugFor(const QString& name)
{
    QByteArray slug;
    for (const char byte : name.toUtf8()) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7f)
            slug.append(byte);
        else
            slug.append('%').append(QByteArray::number(value, 16).rightJustified(2, '0').toUpper());
    }
    return slug;
}

} // namespace

QCoro::Task<QString> PodClient::readResource(QString pathOrUrl, PathBase base)
{
    d->requireWebId("User must be logged in to read from POD");
    const QUrl url = co_await resolve(pathOrUrl, base);
    // One GET answers both "is it there" and "what is in it", with no gap between the two.
    HttpResponse answer;
    try {
        answer = co_await d->send("GET", url);
    } catch (const SignInError&) {
        throw;
    } catch (const PodError& error) {
        logPod(QStringLiteral("reading %1 failed: %2").arg(shown(url), QString::fromUtf8(error.what())));
        answer.status = 0;  // no answer at all: the status cannot be told
    }
    if (answer.status == 404)
        throwText(shown(url) + QStringLiteral(" does not exist"));
    if (answer.status == 403)
        throwText(QStringLiteral("Access to ") + shown(url) + QStringLiteral(" is not allowed"));
    if (answer.status != 200)
        throwText(QStringLiteral("Unknown error."));
    // Only Turtle documents can be encrypted resources; anything else is never parsed.
    if (!endsWithTtl(url.path()))
        co_return QString::fromUtf8(answer.body);
    co_return co_await d->keys->openDocument(url, answer.body);
}

QCoro::Task<QByteArray> PodClient::fetchRaw(QUrl url)
{
    d->requireWebId(kNotSignedIn);
    const HttpResponse answer = co_await d->send("GET", url);
    if (answer.status != 200)
        throwForStatus(answer, url);
    co_return answer.body;
}

QCoro::Task<void> PodClient::writeResource(QString path, QString text, WriteOptions options)
{
    d->requireWebId("User must be logged in to write to POD");
    const QUrl url = co_await resolve(path, options.base);
    if (isProtectedUrl(co_await podRootOf(), url))
        throwText(QStringLiteral("Write to protected file is not allowed"));
    const QString contentType = contentTypeForName(lastSegmentOf(url));
    if (contentType.isEmpty())
        throwText(QStringLiteral("Unable to determine content type of file ") + path);
    if (options.encrypted && !endsWithTtl(url.path()))
        throwText(QStringLiteral("An encrypted text file must be in Turtle format (.ttl): \"%1\"").arg(path));

    QByteArray body = options.encrypted ? co_await d->keys->encryptDocument(url, text) : text.toUtf8();
    HttpHeaders headers{{"Content-Type", options.encrypted ? QByteArray(kTurtle) : contentType.toUtf8()}};
    // "Create only" is the server's decision, in the same request: no check-then-write race.
    if (!options.overwrite)
        headers.append(qMakePair(QByteArray("If-None-Match"), QByteArray("*")));
    HttpResponse answer = co_await d->send("PUT", url, std::move(headers), std::move(body));
    if (answer.status == 412) {
        throw PreconditionFailed(QStringLiteral("File \"%1\" already exists and overwrite=%2, writePod() aborted")
                                     .arg(path, options.overwrite ? QStringLiteral("true") : QStringLiteral("false"))
                                     .toStdString());
    }
    if (answer.status == 403)
        throwText(QStringLiteral("Writing \"%1\" is not allowed").arg(path));
    if (!answer.isSuccess())
        throwText(QStringLiteral("Unable to write \"%1\" (HTTP %2)").arg(path).arg(answer.status));
    if (options.overwrite && answer.status != 201)
        logPod(QStringLiteral("NOTE: Overwriting existing file \"%1\"").arg(path));

    if (options.createAcl) {
        // The content is stored; a missing access-control document leaves the file under its
        // folder's (owner-only) grants, so this is logged rather than reported as a failed write.
        try {
            co_await d->ensureOwnerAcl(url, AclScope::File, std::move(answer));
        } catch (const PodError& error) {
            logPod(QStringLiteral("could not give \"%1\" its access-control document: %2")
                       .arg(path, QString::fromUtf8(error.what())));
        }
    }
}

QCoro::Task<QUrl> PodClient::createResourceAt(QUrl url, QByteArray content, bool replaceIfExists)
{
    d->requireWebId(kNotSignedIn);
    if (isProtectedUrl(co_await podRootOf(), url))
        throwText(QStringLiteral("Write to protected file is not allowed"));
    HttpResponse answer;
    if (replaceIfExists) {
        answer = co_await d->send("PUT", url, {{"Content-Type", kTurtle}}, std::move(content));
    } else {
        const QUrl container = parentContainerOf(url);
        HttpHeaders headers{{"Content-Type", kTurtle},
                            {"Slug", slugFor(lastSegmentOf(url))},
                            {"Link", "<http://www.w3.org/ns/ldp#Resource>; rel=\"type\""}};
        // Delivery into another user's inbox is the one write outside the user's own Pod: the
        // inbox admits signed-in users, so it needs the credentials; nothing else does.
        if (!d->isOwnPod(container) && isInboxContainer(container))
            answer = co_await d->sendAsUser("POST", container, std::move(headers), std::move(content));
        else
            answer = co_await d->send("POST", container, std::move(headers), std::move(content));
    }
    if (answer.status == 403)
        throwText(QStringLiteral("Permission denied"));
    if (!answer.isSuccess())
        throwText(QStringLiteral("Unable to create %1 (HTTP %2)").arg(shown(url)).arg(answer.status));
    const QByteArray location = answer.header("location");
    co_return replaceIfExists || location.isEmpty() ? url : url.resolved(QUrl::fromEncoded(location));
}

QCoro::Task<void> PodClient::deleteFile(QUrl url)
{
    d->requireWebId(kNotSignedIn);
    if (isProtectedUrl(co_await podRootOf(), url))
        throwText(QStringLiteral("Delete protected file is not allowed"));

    // Where the file's access-control document is, asked while the file is still there.
    std::optional<QUrl> acl;
    try {
        acl = co_await aclUrlOf(url);
    } catch (const PodError& error) {
        logPod(QStringLiteral("could not withdraw the sharing of %1: %2").arg(shown(url), QString::fromUtf8(error.what())));
    }

    // The file goes first: while it stays, so does the document that keeps it private
    // (without it, the file would fall under its folder's grants, an inbox's among them).
    const HttpResponse answer = co_await d->send("DELETE", url);
    if (!answer.isSuccess() && answer.status != 404)
        throwForStatus(answer, url);

    if (acl && *acl != url) {
        try {
            const HttpResponse aclAnswer = co_await d->send("DELETE", *acl);
            if (!aclAnswer.isSuccess() && aclAnswer.status != 404)
                logPod(QStringLiteral("could not withdraw the sharing of %1: HTTP %2").arg(shown(url)).arg(aclAnswer.status));
        } catch (const PodError& error) {
            logPod(QStringLiteral("could not withdraw the sharing of %1: %2").arg(shown(url), QString::fromUtf8(error.what())));
        }
    }
    co_await d->keys->removeFileKey(url);
}

} // namespace corvane::pod
