#include "store/envelope/mail_crypto.h"

#include "base/format_constants.h"
#include "crypto/background.h"
#include "pod/keys/key_documents.h"
#include "pod/pod_storage.h"
#include "store/envelope/envelope_crypto.h"
#include "store/envelope/mail_crypto_error.h"
#include "store/envelope/mail_envelope.h"

#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <optional>
#include <vector>

namespace corvane::store {
namespace {

/// Batch decoding: runs per core, and the fewest texts worth a run of their own (each run
/// sets up its OpenSSL contexts once).
constexpr qsizetype kRunsPerCore = 8;
constexpr qsizetype kMinimumRun = 4;

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString noPublicKeyText(const QString& webId)
{
    return QStringLiteral("No corvane public key found for %1 \u2014 are they a corvane user?").arg(webId);
}

QCoro::Task<RsaPublicKey> fetchPublicKeyWith(std::shared_ptr<MailKeyAccess> pod, QString webId)
{
    const QUrl url = publicKeyFileUrl(co_await pod->podRootOf(webId));
    const QByteArray stored = co_await pod->fetchRaw(url);

    // The Pod layer's reader of the public key file, then the one reader of RSA public keys
    // (PKCS#1, or the SubjectPublicKeyInfo form some writers use).
    std::optional<QString> body;
    try {
        body = pod::parsePublicKeyDocument(stored, url);
    } catch (const pod::PodError& error) {
        throw MailCryptoError(error.what());  // pubKey given more than once
    }
    if (!body || body->isEmpty())
        throw MailCryptoError(noPublicKeyText(webId).toStdString());
    try {
        co_return RsaPublicKey::fromPem(*body);
    } catch (const crypto::CryptoError&) {
        throw MailCryptoError(QStringLiteral("The corvane public key of %1 could not be read").arg(webId).toStdString());
    }
}

RsaPrivateKey parsePrivateKey(const QString& pem)
{
    return withMailCryptoErrors([&] { return RsaPrivateKey::fromPem(pem); });
}

/// Decodes one run of texts in three passes: every text is read (an envelope's Turtle, or
/// the JSON of a message when the file is not an envelope), then every message key is
/// unwrapped, then every message is opened. The RSA operations, nearly all of the work,
/// thus run back to back with their working set in the cache, as a bare loop of them does.
/// Each text keeps its own error.
QList<DecodedContent> decodeSlice(const RsaPrivateKey& key, const QStringList& texts)
{
    EnvelopeOpener opener(key);
    const auto count = static_cast<size_t>(texts.size());
    QList<DecodedContent> results(texts.size());
    std::vector<std::optional<MailEnvelope>> envelopes(count);
    std::vector<crypto::SecretBytes> messageKeys(count);
    const auto guarded = [&](size_t i, auto&& step) {
        try {
            step();
            return;
        } catch (const std::exception& error) {
            results[static_cast<qsizetype>(i)].error = QString::fromUtf8(error.what());
        } catch (...) {
            results[static_cast<qsizetype>(i)].error = QStringLiteral("Unknown error while decoding");
        }
        envelopes[i].reset();
    };
    for (size_t i = 0; i < count; ++i) {
        guarded(i, [&] {
            const QString& text = texts[static_cast<qsizetype>(i)];
            envelopes[i] = MailEnvelope::fromTurtle(text);
            if (!envelopes[i])
                results[static_cast<qsizetype>(i)].message = Message::fromJsonText(text.toUtf8());
        });
    }
    for (size_t i = 0; i < count; ++i)
        if (envelopes[i])
            guarded(i, [&] { messageKeys[i] = opener.unwrapKey(*envelopes[i]); });
    for (size_t i = 0; i < count; ++i) {
        if (envelopes[i])
            guarded(i, [&] { results[static_cast<qsizetype>(i)].message = opener.openWith(*envelopes[i], messageKeys[i]); });
        messageKeys[i] = crypto::SecretBytes();
    }
    return results;
}

} // namespace

QUrl publicKeyFileUrl(const QUrl& podRoot)
{
    QUrl root = podRoot;
    if (!root.path().endsWith(u'/'))
        root.setPath(root.path() + u'/');
    return root.resolved(QUrl(fromView(format::kAppDirectory) + QStringLiteral("/sharing/public-key.ttl")));
}

QList<DecodedContent> decodeReceivedTexts(const QString& privateKeyPem, const QStringList& texts)
{
    return decodeSlice(parsePrivateKey(privateKeyPem), texts);
}

struct MailCrypto::State {
    std::shared_ptr<MailKeyAccess> fixedAccess;

    struct OwnKey {
        QString webId;
        QFuture<RsaPublicKey> key;
        quint64 attempt = 0;
    };
    std::optional<OwnKey> ownKey;
    quint64 attempts = 0;

    std::shared_ptr<MailKeyAccess> access() const { return fixedAccess ? fixedAccess : mailKeyAccess(); }
};

namespace {

QCoro::Task<void> fetchOwnKey(std::shared_ptr<MailCrypto::State> state, std::shared_ptr<MailKeyAccess> pod,
                              QString webId, std::shared_ptr<QPromise<RsaPublicKey>> promise, quint64 attempt);

} // namespace

MailCrypto::MailCrypto(std::shared_ptr<MailKeyAccess> access) : d(std::make_shared<State>())
{
    d->fixedAccess = std::move(access);
}

MailCrypto::~MailCrypto() = default;

QCoro::Task<RsaPublicKey> MailCrypto::fetchRecipientPublicKey(QString webId)
{
    co_return co_await fetchPublicKeyWith(d->access(), webId);
}

QCoro::Task<RsaPublicKey> MailCrypto::ownPublicKey()
{
    const std::shared_ptr<State> state = d;
    std::shared_ptr<MailKeyAccess> pod = state->access();
    const std::optional<QString> webId = pod->signedInWebId();
    if (!webId)
        throw MailCryptoError("Not logged in");
    if (!state->ownKey || state->ownKey->webId != *webId) {
        auto promise = std::make_shared<QPromise<RsaPublicKey>>();
        promise->start();
        const quint64 attempt = ++state->attempts;
        state->ownKey = State::OwnKey{*webId, promise->future(), attempt};
        // Runs on by itself; the future above is how callers wait for it.
        [[maybe_unused]] auto detached = fetchOwnKey(state, std::move(pod), *webId, promise, attempt);
    }
    // Taken before awaiting: a failed attempt removes itself from the state.
    const QFuture<RsaPublicKey> key = state->ownKey ? state->ownKey->key : QFuture<RsaPublicKey>();
    co_return co_await key;
}

namespace {

QCoro::Task<void> fetchOwnKey(std::shared_ptr<MailCrypto::State> state, std::shared_ptr<MailKeyAccess> pod,
                              QString webId, std::shared_ptr<QPromise<RsaPublicKey>> promise, quint64 attempt)
{
    try {
        promise->addResult(co_await fetchPublicKeyWith(std::move(pod), webId));
    } catch (...) {
        if (state->ownKey && state->ownKey->attempt == attempt)
            state->ownKey.reset();
        promise->setException(std::current_exception());
    }
    promise->finish();
}

} // namespace

QCoro::Task<RsaPrivateKey> MailCrypto::ownPrivateKey()
{
    const QString pem = co_await d->access()->privateKeyPem();
    co_return parsePrivateKey(pem);
}

QCoro::Task<QList<DecodedContent>> MailCrypto::decodeReceivedContents(QStringList texts)
{
    if (texts.isEmpty())
        co_return {};
    const QString pem = co_await d->access()->privateKeyPem();
    // The PEM is parsed once, in the background, and every run opens with that one key: a
    // key is only read by the runs (each has its own OpenSSL contexts), and a key's first
    // private-key operation costs about one more (its Montgomery and blinding values are
    // set up then), which a key per run paid again for each run.
    const RsaPrivateKey key = co_await crypto::runInBackground([pem] { return parsePrivateKey(pem); });

    // The texts go out in contiguous runs, a few per core, so that a core slowed down by
    // other work takes fewer runs instead of holding up the batch; concatenating the runs'
    // results keeps the input order.
    const qsizetype cores = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const qsizetype runCount =
        std::min(texts.size(), std::max(cores, std::min(texts.size() / kMinimumRun, cores * kRunsPerCore)));
    std::vector<QFuture<QList<DecodedContent>>> runs;
    runs.reserve(static_cast<size_t>(runCount));
    qsizetype start = 0;
    for (qsizetype run = 0; run < runCount; ++run) {
        const qsizetype count = texts.size() / runCount + (run < texts.size() % runCount ? 1 : 0);
        runs.push_back(crypto::runInBackground([key, slice = texts.mid(start, count)] { return decodeSlice(key, slice); }));
        start += count;
    }
    QList<DecodedContent> results;
    results.reserve(texts.size());
    for (auto& run : runs)
        results.append(co_await run);
    co_return results;
}

void MailCrypto::reset()
{
    d->ownKey.reset();
}

MailCrypto& mailCrypto()
{
    static MailCrypto instance;
    return instance;
}

QCoro::Task<RsaPublicKey> fetchRecipientPublicKey(QString webId)
{
    return mailCrypto().fetchRecipientPublicKey(std::move(webId));
}

QCoro::Task<RsaPublicKey> ownPublicKey()
{
    return mailCrypto().ownPublicKey();
}

QCoro::Task<RsaPrivateKey> ownPrivateKey()
{
    return mailCrypto().ownPrivateKey();
}

QCoro::Task<QList<DecodedContent>> decodeReceivedContents(QStringList texts)
{
    return mailCrypto().decodeReceivedContents(std::move(texts));
}

} // namespace corvane::store
