/*
 * Takes one message for one recipient, encrypts it to the owner's public key and stores the
 * result. deliverMessage() checks the domain and the claim before it reads any input, then reads
 * up to the size limit, fetches the key, converts the message and seals it. Expected failures
 * become an exit code with a log text: a final refusal for an unknown address or an oversized
 * message, "try later" for store, key and sealing trouble.
 */
#include "service/deliver.h"

#include "mail/mime/mime_convert.h"
#include "model/message_id.h"
#include "pod/auth/plain_http.h"
#include "pod/pod_storage.h"
#include "store/envelope/envelope_crypto.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/mail_key_access.h"

namespace corvane::service {
namespace {

// The owner's published key, read as anyone may read it: no credentials.
class PublicKeyAccess final : public store::MailKeyAccess {
public:
    explicit PublicKeyAccess(QUrl podRoot) : m_podRoot(std::move(podRoot)) {}
    std::optional<QString> signedInWebId() const override { return std::nullopt; }
    // The WebID asked for is ignored: an instance serves one claim and answers with the Pod root
    // recorded in it.
    QCoro::Task<QUrl> podRootOf(QString) override { co_return m_podRoot; }
    // Any answer but 200 becomes an exception, which deliverMessage() turns into "try later". That
    // includes 404, so mail for an owner without a readable key is put off and not rejected.
    QCoro::Task<QByteArray> fetchRaw(QUrl url) override
    {
        const pod::HttpResponse response = co_await m_http.getFollowingRedirects(url);
        if (response.status == 404)
            throw pod::PodError(QStringLiteral("%1 does not exist").arg(url.toString()).toStdString());
        if (response.status == 401 || response.status == 403)
            throw pod::PodError(QStringLiteral("Access to %1 is not allowed").arg(url.toString()).toStdString());
        if (response.status != 200)
            throw pod::PodError(QStringLiteral("%1 answered HTTP %2").arg(url.toString()).arg(response.status).toStdString());
        co_return response.body;
    }
    QCoro::Task<QString> privateKeyPem() override
    {
        // The co_return after the throw is never reached, but it makes this function a coroutine,
        // so the exception appears when the task is awaited and not at the call.
        throw std::runtime_error("the service holds no private key");
        co_return {};
    }

private:
    QUrl m_podRoot;
    pod::PlainHttp m_http{pod::PlainHttp::Cookies::Ignore, 30'000};
};

} // namespace

// A coroutine that holds settings, store and input by reference, so these must outlive the
// returned task.
QCoro::Task<DeliveryOutcome> deliverMessage(const ServiceSettings& settings, ServiceStore& store, QString recipient,
                                            QIODevice& input)
{
    const qsizetype at = recipient.lastIndexOf(u'@');
    const QString localPart = at < 0 ? recipient : recipient.left(at);
    const QString domain = at < 0 ? settings.mailDomain : recipient.mid(at + 1);
    if (domain.compare(settings.mailDomain, Qt::CaseInsensitive) != 0)
        co_return DeliveryOutcome{kExitUnknownUser, QStringLiteral("%1: not a domain of this service").arg(recipient)};
    std::optional<Claim> claim;
    try {
        claim = store.claimOfLocalPart(localPart);
    } catch (const StoreError& error) {
        co_return DeliveryOutcome{kExitTryLater, QString::fromUtf8(error.what())};
    }
    if (!claim)
        co_return DeliveryOutcome{kExitUnknownUser, QStringLiteral("%1: no such address").arg(recipient)};

    // Read no more than the limit allows: one byte past it is enough to refuse.
    QByteArray raw;
    for (;;) {
        // With a limit of 100000, the first read asks for 65536 bytes and the next for up to
        // 34465. A message of exactly 100000 leaves room for one byte, meets the end of input and
        // is accepted; at 100001 the loop stops and the check below refuses it.
        const qint64 room = settings.maxMessageBytes + 1 - raw.size();
        if (room <= 0)
            break;
        const QByteArray chunk = input.read(std::min<qint64>(room, 1 << 16));  // blocks on a pipe; empty at its end
        if (chunk.isEmpty())
            break;
        raw += chunk;
    }
    if (raw.size() > settings.maxMessageBytes)
        co_return DeliveryOutcome{kExitTooLarge, QStringLiteral("message larger than %1 bytes").arg(settings.maxMessageBytes)};

    store::RsaPublicKey key;
    try {
        store::MailCrypto crypto(std::make_shared<PublicKeyAccess>(QUrl(claim->podRoot)));
        key = co_await crypto.fetchRecipientPublicKey(claim->webId);
    } catch (const std::exception& error) {
        co_return DeliveryOutcome{kExitTryLater, QStringLiteral("the public key of %1 cannot be read: %2")
                                                     .arg(claim->webId, QString::fromUtf8(error.what()))};
    }
    // One instant serves both the message id and the conversion, so the two cannot differ.
    const DateTime now = DateTime::currentUtc();
    const Message message = convertRawMessage(raw, composedMessageId(now), now);
    try {
        // Sealing comes before storing, so the store is handed only the Turtle of the encrypted
        // message.
        const QString turtle = store::encryptForRecipient(message, key).toTurtle();
        const qint64 id = store.storeEnvelope(claim->webId, turtle);
        co_return DeliveryOutcome{kExitStored, QStringLiteral("stored envelope %1 for %2").arg(id).arg(recipient)};
    } catch (const StoreError& error) {
        co_return DeliveryOutcome{kExitTryLater, QString::fromUtf8(error.what())};
    } catch (const std::exception& error) {
        co_return DeliveryOutcome{kExitTryLater, QStringLiteral("cannot seal the message: %1").arg(QString::fromUtf8(error.what()))};
    }
}

} // namespace corvane::service
