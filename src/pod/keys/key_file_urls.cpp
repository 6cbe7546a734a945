#include "pod/keys/key_file_urls.h"

#include "base/format_constants.h"

namespace corvane::pod {

KeyFileUrls keyFileUrls(const QUrl& podRoot)
{
    const QString app = urlText(podRoot) + QString::fromUtf8(format::kAppDirectory.data(),
                                                             static_cast<qsizetype>(format::kAppDirectory.size()));
    KeyFileUrls urls;
    urls.appFolder = QUrl(app + u'/');
    urls.dataFolder = QUrl(app + QStringLiteral("/data/"));
    urls.encryptionFolder = QUrl(app + QStringLiteral("/encryption/"));
    urls.sharingFolder = QUrl(app + QStringLiteral("/sharing/"));
    urls.masterKeyFile = QUrl(app + QStringLiteral("/encryption/enc-keys.ttl"));
    urls.index = QUrl(app + QStringLiteral("/encryption/ind-keys.ttl"));
    urls.keyChange = QUrl(app + QStringLiteral("/encryption/key-change.ttl"));
    urls.publicKeyFile = QUrl(app + QStringLiteral("/sharing/public-key.ttl"));
    return urls;
}

QString urlText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

std::optional<QString> podRelativePath(const QUrl& podRoot, const QUrl& url)
{
    const QString root = urlText(podRoot);
    const QString text = urlText(url);
    if (root.isEmpty() || !root.endsWith(u'/') || !text.startsWith(root) || text.size() == root.size())
        return std::nullopt;
    return text.mid(root.size());
}

QUrl urlFromPodPath(const QUrl& podRoot, const QString& path)
{
    return QUrl(urlText(podRoot) + path);
}

} // namespace corvane::pod
