#include "pod/keys/key_documents.h"

#include "base/format_constants.h"
#include "pod/keys/key_file_urls.h"
#include "pod/keys/key_texts.h"
#include "pod/pod_storage.h"
#include "pod/turtle/turtle.h"
#include "pod/turtle/turtle_writer.h"

namespace corvane::pod {

namespace {

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const QString& dcTitle()
{
    static const QString title = fromView(format::kDublinCoreTerms) + QStringLiteral("title");
    return title;
}

QList<TurtlePrefix> prefixes()
{
    return {{QStringLiteral("dc"), fromView(format::kDublinCoreTerms)},
            {QStringLiteral("pod"), fromView(format::kPodTermsNamespace)}};
}

// The statements of the subject that is `url` itself, or none.
std::optional<QList<PredicateObject>> ownSubject(const TriplesBySubject& bySubject, const QUrl& url)
{
    const auto found = bySubject.constFind(urlText(url));
    if (found == bySubject.cend())
        return std::nullopt;
    return *found;
}

// The single value of `term`: none when absent; `onRepeat` runs when there are several.
template <typename OnRepeat>
std::optional<QString> single(const QList<PredicateObject>& pairs, QStringView term, OnRepeat onRepeat)
{
    const QList<QString> values = objectsOf(pairs, podTerm(term));
    if (values.size() > 1)
        onRepeat();
    if (values.isEmpty())
        return std::nullopt;
    return values.front();
}

TriplesBySubject parseOrInvalid(QByteArrayView text, const QUrl& url)
{
    try {
        return turtleToTriples(text, url);
    } catch (const TurtleError&) {
        throw PodError(key_texts::invalidContent(urlText(url)));
    }
}

} // namespace

QString podTerm(QStringView localName)
{
    return fromView(format::kPodTermsNamespace) + localName.toString();
}

MasterKeyDocument parseMasterKeyDocument(QByteArrayView text, const QUrl& url)
{
    const TriplesBySubject bySubject = parseOrInvalid(text, url);
    const auto pairs = ownSubject(bySubject, url);
    const auto invalid = [&] { throw PodError(key_texts::invalidContent(urlText(url))); };
    if (!pairs)
        invalid();
    MasterKeyDocument document;
    const auto verification = single(*pairs, u"encKey", [] { throw PodError(key_texts::kDuplicatedVerificationKey); });
    const auto iv = single(*pairs, u"iv", invalid);
    const auto privateKey = single(*pairs, u"prvKey", invalid);
    const auto version = single(*pairs, u"keyVersion", invalid);
    if (!verification || !iv || !privateKey)
        invalid();
    document.verification = *verification;
    document.privateKeyIv = *iv;
    document.encryptedPrivateKey = *privateKey;
    document.salt = single(*pairs, u"salt", invalid);
    if (version) {
        bool ok = false;
        document.version = version->trimmed().toInt(&ok);
        if (!ok)
            invalid();
    }
    return document;
}

QByteArray writeMasterKeyDocument(const MasterKeyDocument& document, const QUrl& url)
{
    LiteralSubject subject{urlText(url),
                           {{dcTitle(), QStringLiteral("Encryption keys")},
                            {podTerm(u"encKey"), document.verification},
                            {podTerm(u"iv"), document.privateKeyIv},
                            {podTerm(u"prvKey"), document.encryptedPrivateKey}}};
    if (document.salt)
        subject.statements.append({podTerm(u"salt"), *document.salt});
    if (document.version >= 2)
        subject.statements.append({podTerm(u"keyVersion"), QString::number(document.version)});
    return writeLiteralTurtle({subject}, prefixes());
}

FileKeyEntries parseFileKeyIndex(QByteArrayView text, const QUrl& indexUrl, const QUrl& podRoot)
{
    const TriplesBySubject bySubject = parseOrInvalid(text, indexUrl);
    FileKeyEntries entries;
    for (auto it = bySubject.cbegin(); it != bySubject.cend(); ++it) {
        const QString& subject = it.key();
        const auto sessionKey =
            single(*it, u"sessionKey", [&] { throw PodError(key_texts::duplicatedSessionKey(subject)); });
        const auto iv = single(*it, u"iv", [&] { throw PodError(key_texts::duplicatedIv(subject)); });
        const auto path = single(*it, u"path", [&] { throw PodError(key_texts::duplicatedPath(subject)); });
        if (!sessionKey || !iv || !path)
            continue;
        entries.insert(urlText(urlFromPodPath(podRoot, *path)), FileKeyEntry{*path, *iv, *sessionKey});
    }
    return entries;
}

QByteArray writeFileKeyIndex(const FileKeyEntries& entries, const QUrl& indexUrl)
{
    QList<LiteralSubject> subjects{{urlText(indexUrl), {{dcTitle(), QStringLiteral("Individual Encryption Keys")}}}};
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        subjects.append({it.key(),
                         {{podTerm(u"path"), it->path},
                          {podTerm(u"iv"), it->iv},
                          {podTerm(u"sessionKey"), it->sessionKey}}});
    }
    return writeLiteralTurtle(subjects, prefixes());
}

std::optional<EncryptedResource> parseEncryptedResource(QByteArrayView text, const QUrl& url)
{
    TriplesBySubject bySubject;
    try {
        bySubject = turtleToTriples(text, url);
    } catch (const TurtleError&) {
        return std::nullopt;
    }
    const auto pairs = ownSubject(bySubject, url);
    if (!pairs)
        return std::nullopt;
    const auto invalid = [&] { throw UnreadableContent(key_texts::invalidContent(urlText(url))); };
    const auto iv = single(*pairs, u"iv", invalid);
    const auto encData = single(*pairs, u"encData", invalid);
    if (!iv || !encData)
        return std::nullopt;
    EncryptedResource resource;
    resource.path = single(*pairs, u"path", invalid).value_or(QString());
    resource.iv = *iv;
    resource.encData = *encData;
    resource.inheritKeyFrom = single(*pairs, u"inheritKeyFrom", invalid);
    return resource;
}

QByteArray writeEncryptedResource(const EncryptedResource& resource, const QUrl& url)
{
    LiteralSubject subject{urlText(url), {{podTerm(u"path"), resource.path}, {podTerm(u"iv"), resource.iv}}};
    if (resource.inheritKeyFrom)
        subject.statements.append({podTerm(u"inheritKeyFrom"), *resource.inheritKeyFrom});
    subject.statements.append({podTerm(u"encData"), resource.encData});
    return writeLiteralTurtle({subject}, prefixes());
}

QByteArray writePublicKeyDocument(const QString& publicKeyBase64, const QUrl& url)
{
    return writeLiteralTurtle(
        {{urlText(url), {{dcTitle(), QStringLiteral("Public key")}, {podTerm(u"pubKey"), publicKeyBase64}}}},
        prefixes());
}

std::optional<QString> parsePublicKeyDocument(QByteArrayView text, const QUrl& url)
{
    TriplesBySubject bySubject;
    try {
        bySubject = turtleToTriples(text, url);
    } catch (const TurtleError&) {
        return std::nullopt;  // a page that is not Turtle names no key
    }
    const auto pairs = ownSubject(bySubject, url);
    if (!pairs)
        return std::nullopt;
    return single(*pairs, u"pubKey", [&] { throw PodError(key_texts::invalidContent(urlText(url))); });
}

KeyChangeDocument parseKeyChangeDocument(QByteArrayView text, const QUrl& url)
{
    const TriplesBySubject bySubject = parseOrInvalid(text, url);
    const auto pairs = ownSubject(bySubject, url);
    const auto invalid = [&] { throw PodError(key_texts::invalidContent(urlText(url))); };
    if (!pairs)
        invalid();
    const auto value = [&](QStringView term) {
        const std::optional<QString> found = single(*pairs, term, invalid);
        if (!found)
            invalid();
        return *found;
    };
    const auto bytes = [&](QStringView term) {
        const auto decoded =
            QByteArray::fromBase64Encoding(value(term).trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            invalid();
        return decoded.decoded;
    };
    KeyChangeDocument document;
    document.previousKeys = bytes(u"previousKeys");
    document.nextKeys = bytes(u"nextKeys");
    document.previousMasterKeyIv = value(u"previousMasterKeyIv");
    document.previousMasterKey = value(u"previousMasterKey");
    document.nextMasterKeyIv = value(u"nextMasterKeyIv");
    document.nextMasterKey = value(u"nextMasterKey");
    return document;
}

QByteArray writeKeyChangeDocument(const KeyChangeDocument& document, const QUrl& url)
{
    return writeLiteralTurtle({{urlText(url),
                                {{dcTitle(), QStringLiteral("Unfinished change of the security key")},
                                 {podTerm(u"previousKeys"), QString::fromLatin1(document.previousKeys.toBase64())},
                                 {podTerm(u"nextKeys"), QString::fromLatin1(document.nextKeys.toBase64())},
                                 {podTerm(u"previousMasterKeyIv"), document.previousMasterKeyIv},
                                 {podTerm(u"previousMasterKey"), document.previousMasterKey},
                                 {podTerm(u"nextMasterKeyIv"), document.nextMasterKeyIv},
                                 {podTerm(u"nextMasterKey"), document.nextMasterKey}}}},
                              prefixes());
}

} // namespace corvane::pod
