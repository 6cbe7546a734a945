#include "app/shell/prepared_images.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>

namespace corvane {
namespace {

// "qrc:/x" and ":/x" name the same resource; other paths are files.
QString readablePath(QString path)
{
    if (path.startsWith(u"qrc:/"))
        path.remove(0, 3);
    return path;
}

// The format is the one the file's name gives: asked to guess, the reader first loads every
// image plugin installed (SVG, GIF, ICO, JPEG, ...), for our own pictures whose names tell.
QImage decode(const QString& path)
{
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

void PreparedImages::prepare(const QStringList& paths)
{
    const QMutexLocker lock(&m_mutex);
    for (const QString& given : paths) {
        const QString path = readablePath(given);
        if (!m_pending.contains(path))
            m_pending.emplace(path, std::async(std::launch::async, decode, path));
    }
}

QImage PreparedImages::take(const QString& given, const QSize& requested)
{
    const QString path = readablePath(given);
    std::future<QImage> pending;
    {
        const QMutexLocker lock(&m_mutex);
        if (auto found = m_pending.find(path); found != m_pending.end()) {
            pending = std::move(found->second);
            m_pending.erase(found);
        }
    }
    QImage image = pending.valid() ? pending.get() : decode(path);
    if (image.isNull() || !requested.isValid() || requested.isEmpty())
        return image;
    return image.scaled(requested, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QUrl PreparedImages::url(const QString& given)
{
    // The id the engine hands the provider is the URL's path without its first "/":
    // image://prepared/:/assets/x.png asks for ":/assets/x.png".
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(QLatin1String(providerId));
    url.setPath(u'/' + readablePath(given));
    return url;
}

PreparedImages& preparedImages()
{
    static PreparedImages images;
    return images;
}

PreparedImageProvider::PreparedImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }

QImage PreparedImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // The program's own pictures only: an address from elsewhere never reads a file.
    QImage image = id.startsWith(u":/") ? preparedImages().take(id, requestedSize) : QImage();
    if (size)
        *size = image.size();
    return image;
}

} // namespace corvane
