/*
 * Keeps the one mail key access of the process in a function-local static slot. An empty slot
 * means signed out: the getter fills it with an object whose calls fail, so callers get a usable
 * object even after none was installed.
 */
#include "store/envelope/mail_key_access.h"

#include "store/envelope/mail_crypto_error.h"

namespace corvane::store {
namespace {

class SignedOutAccess final : public MailKeyAccess {
public:
    std::optional<QString> signedInWebId() const override { return std::nullopt; }
    // A plain function, not a coroutine: the throw happens at the call itself, before there is a
    // task to await.
    QCoro::Task<QUrl> podRootOf(QString) override { throw MailCryptoError("Not logged in"); }
    QCoro::Task<QByteArray> fetchRaw(QUrl) override { throw MailCryptoError("Not logged in"); }
    QCoro::Task<QString> privateKeyPem() override { throw MailCryptoError("Not logged in"); }
};

std::shared_ptr<MailKeyAccess>& current()
{
    static std::shared_ptr<MailKeyAccess> access;
    return access;
}

} // namespace

std::shared_ptr<MailKeyAccess> mailKeyAccess()
{
    if (!current())
        current() = std::make_shared<SignedOutAccess>();
    return current();
}

void setMailKeyAccess(std::shared_ptr<MailKeyAccess> access)
{
    current() = std::move(access);
}

} // namespace corvane::store
