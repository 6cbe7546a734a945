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
#include <atomic>
#include <iterator>
#include <optional>
#include <vector>

namespace corvane::store {
namespace {

/// Batch decoding: how many texts a worker takes off the batch at a time. Small, so that
/// every core finishes within a few envelopes of the others; each worker sets up its
/// OpenSSL contexts once for all the runs it takes.
constexpr qsizetype kRunLength = 8;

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

/// Decodes texts[begin, end) into results[begin, end) in three passes: every text is read
/// (an envelope's Turtle, or the JSON of a message when the file is not an envelope), then
/// every message key is unwrapped, then every message is opened. The RSA operations, nearly
/// all of the work, thus run back to back with their working set in the cache, as a bare
/// loop of them does. Each text keeps its own error.
void decodeRun(EnvelopeOpener& opener, const QStringList& texts, qsizetype begin, qsizetype end,
               std::vector<DecodedContent>& results)
{
    const auto count = static_cast<size_t>(end - begin);
    std::vector<std::optional<MailEnvelope>> envelopes(count);
    std::vector<crypto::SecretBytes> messageKeys(count);
    const auto guarded = [&](size_t i, auto&& step) {
        DecodedContent& result = results[static_cast<size_t>(begin) + i];
        try {
            step(result);
            return;
        } catch (const std::exception& error) {
            result.error = QString::fromUtf8(error.what());
        } catch (...) {
            result.error = QStringLiteral("Unknown error while decoding");
        }
        envelopes[i].reset();
    };
    for (size_t i = 0; i < count; ++i) {
        guarded(i, [&](DecodedContent& result) {
            const QString& text = texts[begin + static_cast<qsizetype>(i)];
            envelopes[i] = MailEnvelope::fromTurtle(text);
            if (!envelopes[i])
                result.message = Message::fromJsonText(text.toUtf8());
        });
    }
    for (size_t i = 0; i < count; ++i)
        if (envelopes[i])
            guarded(i, [&](DecodedContent&) { messageKeys[i] = opener.unwrapKey(*envelopes[i]); });
    for (size_t i = 0; i < count; ++i) {
        if (envelopes[i])
            guarded(i, [&](DecodedContent& result) { result.message = opener.openWith(*envelopes[i], messageKeys[i]); });
        messageKeys[i] = crypto::SecretBytes();
    }
}

/// A batch shared by its workers: each takes the next run off `next` until none is left,
/// and writes its results at their texts' places.
struct SharedBatch {
    explicit SharedBatch(QStringList batchTexts)
        : texts(std::move(batchTexts)), results(static_cast<size_t>(texts.size()))
    {
    }
    const QStringList texts;
    std::vector<DecodedContent> results;
    std::atomic<qsizetype> next = 0;
};

void decodeTakingRuns(const RsaPrivateKey& key, SharedBatch& batch)
{
    EnvelopeOpener opener(key);
    const qsizetype size = batch.texts.size();
    for (qsizetype begin = batch.next.fetch_add(kRunLength); begin < size; begin = batch.next.fetch_add(kRunLength))
        decodeRun(opener, batch.texts, begin, std::min(size, begin + kRunLength), batch.results);
}

QList<DecodedContent> toList(std::vector<DecodedContent>& results)
{
    return QList<DecodedContent>(std::make_move_iterator(results.begin()), std::make_move_iterator(results.end()));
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
    SharedBatch batch(texts);
    decodeTakingRuns(parsePrivateKey(privateKeyPem), batch);
    return toList(batch.results);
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
    // The PEM is parsed once, in the background, and every worker opens with that one key: a
    // key is only read by the workers (each has its own OpenSSL contexts), and a key's first
    // private-key operation costs about one more (its Montgomery and blinding values are
    // set up then), which a key per worker would pay again for each.
    const RsaPrivateKey key = co_await crypto::runInBackground([pem] { return parsePrivateKey(pem); });

    // One worker per core (no more than there are runs) takes short runs of the texts off
    // the shared batch until none is left: every core ends within a run of the others, and
    // a core slowed down by other work simply takes fewer runs. Results land at their
    // texts' places, so the input order holds.
    const auto batch = std::make_shared<SharedBatch>(std::move(texts));
    const qsizetype cores = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const qsizetype workerCount = std::min(cores, (batch->texts.size() + kRunLength - 1) / kRunLength);
    std::vector<QFuture<void>> workers;
    workers.reserve(static_cast<size_t>(workerCount));
    for (qsizetype worker = 0; worker < workerCount; ++worker)
        workers.push_back(crypto::runInBackground([key, batch] { decodeTakingRuns(key, *batch); }));
    for (auto& worker : workers)
        co_await worker;
    co_return toList(batch->results);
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
