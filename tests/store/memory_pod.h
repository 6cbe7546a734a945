/*
 * Answers HTTP requests from maps in memory, so tests can exercise the real client code with no
 * network. A request enters at MemoryPodHttp::send, which waits, awaits the hold hook and then
 * calls answer(). That counts the request, runs beforeAnswer, looks for a forced status and
 * otherwise hands over to the handler for the method. The handlers read and change the same files
 * and containers that tests may edit directly, and store() is the one route by which set-up, PUT
 * and POST write a file. The views keep a reference to the server, so what one user writes the
 * others read, and the server must outlive them.
 */
#pragma once
// A Solid server held in memory for the store's core tests: resources and containers by
// URL, listings in Turtle, Link rel="acl", ETags with If-Match / If-None-Match, POST with a
// Slug, and the profiles of its users. Access control is not enforced (the integration
// suite meets the real server for that). Each user gets its own AuthenticatedHttp view.
// Tests can make any request answer a chosen status, and every answer waits one turn of
// the event loop so that concurrent callers really interleave; a test can also hold a request
// until other work has finished.

#include "pod/http/http_types.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane::test {

class MemoryPodServer {
public:
    // The etag is held with its quotes, exactly as it is sent, because put() compares it with
    // If-Match byte for byte.
    struct Resource {
        QByteArray body;
        QByteArray contentType;
        QByteArray etag;
    };

    // Has no trailing slash: addUser adds one, and createContainerChain takes origin.size() + 1 as
    // the length of the root URL.
    QString origin = QStringLiteral("https://pod.test");
    QMap<QString, Resource> files;  // by URL
    // A set has no fixed order, so child containers may be listed in any order, after the files,
    // which QMap keeps sorted by URL.
    QSet<QString> containers;       // URLs ending with "/"
    /// "METHOD url" -> status that request gets instead of its real answer.
    QHash<QString, int> failures;
    /// Called before each request is answered (a test may change the Pod there).
    std::function<void(const QByteArray& method, const QUrl& url)> beforeAnswer;
    /// Awaited before each request is answered: a test can run other work to its end while
    /// a request waits for its answer.
    std::function<QCoro::Task<void>(QByteArray method, QUrl url)> hold;
    int requestCount = 0;
    QHash<QByteArray, int> requestsByMethod;

    /// A user "name" with WebID {origin}/{name}/profile/card#me and Pod root {origin}/{name}/.
    QString addUser(const QString& name)
    {
        const QString root = origin + QLatin1Char('/') + name + QLatin1Char('/');
        createContainerChain(root + QStringLiteral("profile/"));
        // The storage object is a path, such as /alice/ for "alice", so a client has to resolve it
        // against the URL of the card.
        store(root + QStringLiteral("profile/card"),
              "<#me> <http://www.w3.org/ns/pim/space#storage> </" + name.toUtf8() + "/>.", "text/turtle");
        return root + QStringLiteral("profile/card#me");
    }

    // The status stays in force for every matching request until heal() is called or failures is
    // cleared; a second call for the same pair replaces it.
    void fail(const QByteArray& method, const QString& url, int status) { failures.insert(key(method, url), status); }
    void heal(const QByteArray& method, const QString& url) { failures.remove(key(method, url)); }

    pod::HttpResponse answer(const QByteArray& method, const QUrl& requestUrl, const pod::HttpHeaders& headers,
                             const QByteArray& body)
    {
        ++requestCount;
        ++requestsByMethod[method];
        const QString url = requestUrl.toString(QUrl::FullyDecoded);
        // Runs before the failure lookup and the handlers, so a change the hook makes already
        // counts for this request.
        if (beforeAnswer)
            beforeAnswer(method, requestUrl);
        // A forced status returns before any handler runs, so a failed PUT or DELETE leaves the
        // stored state as it was.
        if (const auto failure = failures.constFind(key(method, url)); failure != failures.constEnd())
            return reply(*failure);
        if (method == "GET" || method == "HEAD")
            return read(url, method == "HEAD");
        if (method == "PUT")
            return put(url, headers, body);
        if (method == "POST")
            return post(url, headers, body);
        if (method == "DELETE")
            return remove(url);
        return reply(405);
    }

    // Every write takes a new number, so an ETag does not come back even when the same body is
    // written again or a deleted file is recreated.
    void store(const QString& url, const QByteArray& body, const QByteArray& contentType)
    {
        createContainerChain(parentOf(url));
        files.insert(url, {body, contentType, "\"" + QByteArray::number(++m_etag) + "\""});
    }

private:
    static QString key(const QByteArray& method, const QString& url) { return QString::fromLatin1(method) + u' ' + url; }

    // Names are compared without regard to case, as HTTP requires. A missing header and an empty
    // one both give an empty array.
    static QByteArray header(const pod::HttpHeaders& headers, QByteArrayView name)
    {
        for (const auto& [k, v] : headers) {
            if (QByteArrayView(k).compare(name, Qt::CaseInsensitive) == 0)
                return v;
        }
        return {};
    }

    // The trailing slash goes first, or a container would be its own parent. Both /a/b/ and /a/b
    // give /a/, with the slash kept so that the result can be compared with a container URL.
    static QString parentOf(const QString& url)
    {
        const QString trimmed = url.endsWith(u'/') ? url.chopped(1) : url;
        return trimmed.left(trimmed.lastIndexOf(u'/') + 1);
    }

    void createContainerChain(const QString& container)
    {
        if (container.size() <= origin.size() + 1 || containers.contains(container))
            return;
        containers.insert(container);
        createContainerChain(parentOf(container));
    }

    pod::HttpResponse reply(int status, QByteArray body = {}, pod::HttpHeaders headers = {}) const
    {
        pod::HttpResponse response;
        response.status = status;
        response.body = std::move(body);
        response.headers = std::move(headers);
        return response;
    }

    pod::HttpHeaders linkHeaders(const QString& url, const QByteArray& etag = {}) const
    {
        pod::HttpHeaders headers;
        // An access-control document gets no link to a further one, which would otherwise go on
        // without end.
        if (!url.endsWith(QLatin1String(".acl")))
            headers.append(qMakePair(QByteArray("Link"), QByteArray("<" + url.toUtf8() + ".acl>; rel=\"acl\"")));
        if (!etag.isEmpty())
            headers.append(qMakePair(QByteArray("ETag"), QByteArray(etag)));
        return headers;
    }

    pod::HttpResponse read(const QString& url, bool headOnly) const
    {
        if (url.endsWith(u'/')) {
            if (!containers.contains(url))
                return reply(404);
            QByteArray listing = "@prefix ldp: <http://www.w3.org/ns/ldp#>.\n<> a ldp:BasicContainer";
            QStringList members;
            for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
                // Direct children only: /a/b/c has the parent /a/b/ and so does not appear in the
                // listing of /a/.
                if (parentOf(it.key()) == url)
                    members.append(it.key().mid(url.size()));
            }
            for (const QString& container : containers) {
                if (parentOf(container) == url)
                    members.append(container.mid(url.size()));
            }
            // Names are encoded to be valid in a Turtle IRI; the slash is spared so that a child
            // container still ends with one.
            for (const QString& member : members)
                listing += ";\n  ldp:contains <" + QUrl::toPercentEncoding(member, "/") + ">";
            listing += ".\n";
            auto headers = linkHeaders(url);
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/turtle")));
            return reply(200, headOnly ? QByteArray() : listing, headers);
        }
        const auto found = files.constFind(url);
        if (found == files.constEnd())
            return reply(404);
        auto headers = linkHeaders(url, found->etag);
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(found->contentType)));
        return reply(200, headOnly ? QByteArray() : found->body, headers);
    }

    pod::HttpResponse put(const QString& url, const pod::HttpHeaders& headers, const QByteArray& body)
    {
        const bool exists = url.endsWith(u'/') ? containers.contains(url) : files.contains(url);
        if (header(headers, "If-None-Match") == "*" && exists)
            return reply(412);
        const QByteArray ifMatch = header(headers, "If-Match");
        // If-Match needs a resource that exists and still has that ETag. Containers have no entry
        // in files, so the header gives 412 for them.
        if (!ifMatch.isEmpty() && (!exists || files.value(url).etag != ifMatch))
            return reply(412);
        if (url.endsWith(u'/')) {
            createContainerChain(url);
            return reply(exists ? 205 : 201, {}, linkHeaders(url));
        }
        store(url, body, header(headers, "Content-Type"));
        return reply(exists ? 205 : 201, {}, linkHeaders(url, files.value(url).etag));
    }

    pod::HttpResponse post(const QString& container, const pod::HttpHeaders& headers, const QByteArray& body)
    {
        if (!container.endsWith(u'/') || !containers.contains(container))
            return reply(404);
        // A slug containing a slash would place the file in some other container, so it falls back
        // to the default name, as an empty one does.
        QString name = QUrl::fromPercentEncoding(header(headers, "Slug"));
        if (name.isEmpty() || name.contains(u'/'))
            name = QStringLiteral("posted.ttl");
        QString url = container + name;
        // A taken name gets a number in front: a.ttl, then 1-a.ttl, then 2-a.ttl. A container of
        // that name counts as taken as well.
        for (int n = 1; files.contains(url) || containers.contains(url + u'/'); ++n)
            url = container + QString::number(n) + QLatin1Char('-') + name;
        store(url, body, header(headers, "Content-Type"));
        return reply(201, {}, {{"Location", QUrl(url).toEncoded()}});
    }

    pod::HttpResponse remove(const QString& url)
    {
        if (url.endsWith(u'/')) {
            if (!containers.contains(url))
                return reply(404);
            // Refusing to delete a container with children keeps the rule createContainerChain
            // relies on: a known container has known parents.
            for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
                if (parentOf(it.key()) == url)
                    return reply(409);
            }
            for (const QString& container : containers) {
                if (parentOf(container) == url)
                    return reply(409);
            }
            containers.remove(url);
            return reply(205);
        }
        return files.remove(url) ? reply(205) : reply(404);
    }

    quint64 m_etag = 0;
};

/// One signed-in user's view of the server.
class MemoryPodHttp final : public pod::AuthenticatedHttp {
public:
    MemoryPodHttp(MemoryPodServer& server, std::optional<QString> webId) : m_server(server), m_webId(std::move(webId)) {}

    std::optional<QString> webId() const override { return m_webId; }

    QCoro::Task<pod::HttpResponse> send(QByteArray method, QUrl url, pod::HttpHeaders headers, QByteArray body) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // The answer is worked out after the hold ends, so it shows the state left by whatever ran
        // meanwhile.
        if (m_server.hold)
            co_await m_server.hold(method, url);
        pod::HttpResponse response = m_server.answer(method, url, headers, body);
        response.url = url;
        co_return response;
    }

    // Takes the same path as send(), so counts, hooks and forced failures apply here too; the last
    // flag has no effect.
    QCoro::Task<pod::HttpResponse> sendPublic(QByteArray method, QUrl url, pod::HttpHeaders headers, bool) override
    {
        co_return co_await send(std::move(method), std::move(url), std::move(headers), {});
    }

private:
    MemoryPodServer& m_server;
    std::optional<QString> m_webId;
};

} // namespace corvane::test
