// PodClient: construction, Pod roots and addresses, and the key manager's storage view.
#include "pod/client/pod_client.h"

#include "base/log.h"
#include "pod/auth/sign_in_error.h"
#include "pod/client/link_header.h"
#include "pod/client/pod_client_impl.h"
#include "pod/client/webid_profile.h"
#include "pod/turtle/turtle.h"

namespace corvane::pod {

QString shown(const QUrl& url)
{
    return url.toString();
}

void logPod(const QString& message)
{
    logLine(u"PodClient", message);
}

void throwText(const QString& text)
{
    throw PodError(text.toStdString());
}

// Throws whatever the status is, even a successful one, so callers test for the statuses they
// accept first.
void throwForStatus(const HttpResponse& response, const QUrl& url)
{
    if (response.status == 404)
        throwText(shown(url) + QStringLiteral(" does not exist"));
    // 401: asked without credentials (another user's Pod) for what is not public.
    if (response.status == 403 || response.status == 401)
        throwText(QStringLiteral("Access to ") + shown(url) + QStringLiteral(" is not allowed"));
    // The number goes in before the address, because an escape such as "%20" in an address already
    // inserted could be taken for a placeholder.
    throwText(QStringLiteral("The Pod answered HTTP %1 for %2").arg(response.status).arg(shown(url)));
}

// The key manager receives the PodClient while that is still being constructed and its `d` is not
// yet set, so it may keep the reference but not call through it in its constructor.
PodClient::Impl::Impl(PodClient& owner, AuthenticatedHttp& http_, SecretStore& secrets, QString secretScope)
    : http(http_), keys(std::make_unique<KeyManager>(owner, secrets, std::move(secretScope)))
{
}

// Often called for its exception alone, as the check that somebody is signed in.
QString PodClient::Impl::requireWebId(const char* notSignedInText) const
{
    const std::optional<QString> id = http.webId();
    if (!id || id->isEmpty())
        throw PodError(notSignedInText);
    return *id;
}

// Only a root already stored by podRootOf() counts. Until that has run for the signed-in user,
// even the user's own addresses are treated as foreign here.
bool PodClient::Impl::isOwnPod(const QUrl& url) const
{
    const std::optional<QString> id = http.webId();
    if (!id)
        return false;
    const auto root = podRoots.constFind(*id);
    return root != podRoots.cend() && pathInPod(*root, url).has_value();
}

QCoro::Task<HttpResponse> PodClient::Impl::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body)
{
    if (!isOwnPod(url)) {
        // Content is never sent outside the user's own Pod. A request without a body still goes
        // out, whatever its method, but through sendPublic().
        if (!body.isEmpty())
            throwText(QStringLiteral("Not sent: %1 is outside your Pod").arg(shown(url)));
        co_return co_await http.sendPublic(std::move(method), std::move(url), std::move(headers), false);
    }
    co_return co_await http.send(std::move(method), std::move(url), std::move(headers), std::move(body));
}

// Skips the isOwnPod() test of send(), so the caller has to be sure that the address may receive a
// request made as the user.
QCoro::Task<HttpResponse> PodClient::Impl::sendAsUser(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body)
{
    co_return co_await http.send(std::move(method), std::move(url), std::move(headers), std::move(body));
}

PodClient::PodClient(AuthenticatedHttp& http, SecretStore& secrets, QString secretScope)
    : d(std::make_unique<Impl>(*this, http, secrets, std::move(secretScope)))
{
}

PodClient::~PodClient() = default;

KeyManager& PodClient::keys()
{
    return *d->keys;
}

void PodClient::reset()
{
    // With the roots gone, isOwnPod() is false for every address until podRootOf() has run again.
    d->podRoots.clear();
    d->fileAclSuffixes.clear();
    d->subscriptionServices.clear();
    d->keys->reset();
}

QString PodClient::dataDirectoryPath()
{
    // The qualified name picks the free function; without it this method would call itself.
    return pod::dataDirectoryPath();
}

QCoro::Task<QUrl> PodClient::podRootOf(std::optional<QString> webIdOrNone)
{
    // No WebID given means the signed-in user, and it is an error when there is none.
    const QString id = webIdOrNone ? *webIdOrNone : d->requireWebId(kNotSignedIn);
    if (const auto known = d->podRoots.constFind(id); known != d->podRoots.constEnd())
        co_return *known;

    // A WebID's fragment, such as "#me", names something inside the profile document, so it is
    // removed to get the address to fetch. The full WebID remains the key for the cache and for
    // the search in the profile.
    const QUrl profile = QUrl(id).adjusted(QUrl::RemoveFragment);
    if (!profile.isValid() || !isAbsoluteUrl(id))
        throwText(QStringLiteral("Not a WebID: ") + id);
    // Profiles are public: read without credentials, so a redirect can be followed safely.
    const HttpResponse answer = co_await d->http.sendPublic("GET", profile, {{"Accept", kTurtle}}, true);
    if (answer.status != 200)
        throwText(QStringLiteral("Unable to read the profile of %1 (HTTP %2)").arg(id).arg(answer.status));
    std::optional<QUrl> storage;
    try {
        // Relative addresses in the profile are resolved against the address that answered, which
        // differs from the one asked for after a redirect.
        storage = storageFromProfile(answer.body, answer.url.isEmpty() ? profile : answer.url, id);
    } catch (const TurtleError&) {
        throwText(QStringLiteral("Unable to read the profile of %1: it is not Turtle").arg(id));
    }
    // Only a profile that names no storage leaves the address to guess from.
    const QUrl root = storage ? *storage : podRootFromWebIdAddress(id);
    // Failures throw before this point and so are not remembered; the next call asks again. For
    // the signed-in user, this entry is also what lets isOwnPod() recognise the Pod.
    d->podRoots.insert(id, root);
    co_return root;
}

// The path is taken by value because the coroutine may pause for a profile request, and a
// reference to the caller's string might not live that long.
QCoro::Task<QUrl> PodClient::fileUrl(QString pathFromRoot, std::optional<QString> webIdOrNone)
{
    co_return fileUrlIn(co_await podRootOf(std::move(webIdOrNone)), pathFromRoot);
}

QCoro::Task<QUrl> PodClient::containerUrl(QString pathFromRoot, std::optional<QString> webIdOrNone)
{
    co_return containerUrlIn(co_await podRootOf(std::move(webIdOrNone)), pathFromRoot);
}

QCoro::Task<QUrl> PodClient::resolve(QString pathOrUrl, PathBase base)
{
    // An absolute address needs no root, so it is resolved without a profile request and without
    // anyone being signed in.
    if (isAbsoluteUrl(pathOrUrl))
        co_return resourceUrlIn({}, pathOrUrl, base);
    co_return resourceUrlIn(co_await podRootOf(), pathOrUrl, base);
}

QCoro::Task<std::optional<QUrl>> PodClient::aclUrlOf(QUrl url)
{
    // HEAD is enough, as the link is in the headers. The status is not tested, so a link in an
    // error answer counts as well.
    const HttpResponse answer = co_await d->send("HEAD", url);
    co_return aclLinkOf(answer, url);
}

std::optional<QString> PodClient::webId() const
{
    return d->http.webId();
}

QUrl PodClient::podRoot() const
{
    // Looks only at stored roots and makes no request, so the result is empty when nobody is
    // signed in or podRootOf() has not yet run for this user.
    const std::optional<QString> id = d->http.webId();
    return id ? d->podRoots.value(*id) : QUrl();
}

QCoro::Task<ResourceStatus> PodClient::status(QUrl url)
{
    d->requireWebId(kNotSignedIn);
    HttpResponse answer;
    try {
        answer = co_await d->send("HEAD", url);
    } catch (const SignInError&) {
        // A sign-in failure goes on to the caller, who has to act on it, whereas a PodError from
        // the request merely makes the status Unknown.
        throw;
    } catch (const PodError& error) {
        logPod(QStringLiteral("status of %1 unknown: %2").arg(shown(url), QString::fromUtf8(error.what())));
        co_return ResourceStatus::Unknown;
    }
    switch (answer.status) {
    case 200:
    case 204:
        co_return ResourceStatus::Exists;
    case 404:
        co_return ResourceStatus::NotFound;
    case 403:
        co_return ResourceStatus::Forbidden;
    // A 401 ends up here as Unknown, although throwForStatus() words it like a 403.
    default:
        logPod(QStringLiteral("status of %1 unknown: HTTP %2").arg(shown(url)).arg(answer.status));
        co_return ResourceStatus::Unknown;
    }
}

QCoro::Task<std::optional<StoredResource>> PodClient::fetch(QUrl url)
{
    d->requireWebId(kNotSignedIn);
    const HttpResponse answer = co_await d->send("GET", url);
    // A missing resource is a normal result for callers, unlike the other failures, which throw.
    if (answer.status == 404)
        co_return std::nullopt;
    if (answer.status != 200)
        throwForStatus(answer, url);
    co_return StoredResource{answer.body, QString::fromUtf8(answer.header("content-type")),
                             QString::fromUtf8(answer.header("etag"))};
}

QCoro::Task<QString> PodClient::put(QUrl url, QByteArray body, QString contentType, WriteCondition condition)
{
    d->requireWebId(kNotSignedIn);
    HttpHeaders headers{{"Content-Type", contentType.toUtf8()}};
    // If-Match lets the write through only while the stored version still has this tag, so a
    // change made by someone else is not overwritten. If-None-Match with "*" below lets it through
    // only when nothing exists there yet.
    if (condition.ifMatch)
        headers.append(qMakePair(QByteArray("If-Match"), condition.ifMatch->toUtf8()));
    if (condition.ifNoneMatchAny)
        headers.append(qMakePair(QByteArray("If-None-Match"), QByteArray("*")));
    const HttpResponse answer = co_await d->send("PUT", url, std::move(headers), std::move(body));
    // Handled ahead of the general failures and with its own exception type, so that a caller can
    // tell a lost race from a refused write. If both conditions were set, the text says "already
    // exists".
    if (answer.status == 412) {
        throw PreconditionFailed((shown(url) + (condition.ifNoneMatchAny ? QStringLiteral(" already exists")
                                                                         : QStringLiteral(" was changed meanwhile")))
                                     .toStdString());
    }
    if (!answer.isSuccess())
        throwForStatus(answer, url);
    // The tag of the version just written, which can serve as ifMatch for the next write without
    // fetching the resource again.
    co_return QString::fromUtf8(answer.header("etag"));
}

QCoro::Task<void> PodClient::remove(QUrl url)
{
    d->requireWebId(kNotSignedIn);
    const HttpResponse answer = co_await d->send("DELETE", url);
    // A resource that is already gone counts as removed, so repeating a delete does no harm.
    if (!answer.isSuccess() && answer.status != 404)
        throwForStatus(answer, url);
}

QCoro::Task<void> PodClient::ensureContainer(QUrl url)
{
    d->requireWebId(kNotSignedIn);
    // A container's address ends with "/"; without it the PUT would address a file of that name.
    // The change affects only this coroutine's own copy of the URL.
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    ContainerPut put = co_await d->putContainer(url);
    // Access rules are written only for a container this call created, so those of an existing one
    // stay as they are. The answer to the PUT is handed on with the address.
    if (put.created)
        co_await d->ensureOwnerAcl(url, AclScope::Container, std::move(put.answer));
}

} // namespace corvane::pod
