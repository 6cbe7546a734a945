/*
 * Adapts a Pod client to the mail key access interface by forwarding the calls to it; the private
 * key comes from the client's key manager.
 */
#include "store/envelope/pod_client_key_access.h"

namespace corvane::store {
namespace {

class PodClientKeyAccess final : public MailKeyAccess {
public:
    explicit PodClientKeyAccess(pod::PodClient& pod) : m_pod(pod) {}

    std::optional<QString> signedInWebId() const override { return m_pod.webId(); }
    QCoro::Task<QUrl> podRootOf(QString webId) override { return m_pod.podRootOf(std::move(webId)); }
    QCoro::Task<QByteArray> fetchRaw(QUrl url) override { return m_pod.fetchRaw(std::move(url)); }
    QCoro::Task<QString> privateKeyPem() override { return m_pod.keys().privateKeyPem(); }

private:
    // A plain reference: this object neither owns the client nor keeps it alive.
    pod::PodClient& m_pod;
};

} // namespace

std::shared_ptr<MailKeyAccess> makePodClientKeyAccess(pod::PodClient& pod)
{
    return std::make_shared<PodClientKeyAccess>(pod);
}

} // namespace corvane::store
