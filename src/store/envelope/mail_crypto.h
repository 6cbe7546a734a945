#pragma once
// Envelopes in use: a recipient's published public key, the user's own key pair, and the
// decoding of received files in background workers. One object per process
// (`mailCrypto()`), reset at sign-out; tests make their own with their own Pod access.

#include "model/message.h"
#include "store/envelope/envelope_crypto.h"
#include "store/envelope/mail_key_access.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace corvane::store {

/// One received file, decoded: the message, or the text of the error that stopped it.
struct DecodedContent {
    std::optional<Message> message;
    QString error;
};

/// "corvane/sharing/public-key.ttl" under the Pod root `podRoot`.
QUrl publicKeyFileUrl(const QUrl& podRoot);

class MailCrypto {
public:
    /// `access` none: the process's current access (`mailKeyAccess()`) at each call.
    explicit MailCrypto(std::shared_ptr<MailKeyAccess> access = nullptr);
    ~MailCrypto();
    MailCrypto(const MailCrypto&) = delete;
    MailCrypto& operator=(const MailCrypto&) = delete;

    /// The public key that `webId` publishes in its Pod. Fails with the Pod client's text
    /// when the file is missing or forbidden, and with "No corvane public key found for
    /// {webId} — are they a corvane user?" when the file names no key for itself.
    QCoro::Task<RsaPublicKey> fetchRecipientPublicKey(QString webId);

    /// The user's own public key, fetched once and shared by every caller (one fetch in
    /// flight at a time); a failed fetch is forgotten so the next caller tries again.
    /// Fails with "Not logged in" when nobody is signed in.
    QCoro::Task<RsaPublicKey> ownPublicKey();

    /// The user's private key, parsed from the key manager's PEM text.
    QCoro::Task<RsaPrivateKey> ownPrivateKey();

    /// One result per text, in the same order: each text is opened as an envelope or read
    /// as the JSON of a message in background workers (one per core, each taking short runs
    /// of the texts in turn until none is left). A text that fails holds its error's text and
    /// does not stop the others. Fails as a whole only when the private key is unavailable.
    QCoro::Task<QList<DecodedContent>> decodeReceivedContents(QStringList texts);

    /// Sign-out: forgets the own public key (a fetch still running stores nothing).
    void reset();

    struct State;  // shared with the background fetch of the own key

private:
    std::shared_ptr<State> d;
};

/// Decodes `texts` on the calling thread with the private key in `privateKeyPem` (what one
/// background worker runs). Throws MailCryptoError when the key cannot be read.
QList<DecodedContent> decodeReceivedTexts(const QString& privateKeyPem, const QStringList& texts);

/// The object of this process.
MailCrypto& mailCrypto();

// The operations of the process's object, under the names the rest of the program uses.
QCoro::Task<RsaPublicKey> fetchRecipientPublicKey(QString webId);
QCoro::Task<RsaPublicKey> ownPublicKey();
QCoro::Task<RsaPrivateKey> ownPrivateKey();
QCoro::Task<QList<DecodedContent>> decodeReceivedContents(QStringList texts);

} // namespace corvane::store
