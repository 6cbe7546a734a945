#pragma once
// Pictures of the first screen, decoded on a worker thread from the start of the process.
//
// The login screen's background and logo are PNG files in the program's resources. Decoded by
// the image element they would either hold up the GUI thread or arrive a frame or two after
// the screen is drawn; decoded here while the QML engine loads the screen, they are ready
// when the screen asks for them, and its first frame is drawn with them.
//
// QML reaches them as image://prepared/<path> (PreparedImages::url), served by a
// PreparedImageProvider added to the engine. A prepared image is handed out once and then
// forgotten: a later request (the login screen shown again after sign-out) decodes afresh,
// so the pictures do not stay in memory beside the main window.

#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <future>
#include <map>

namespace corvane {

class PreparedImages {
public:
    static constexpr const char* providerId = "prepared";

    /// Starts decoding each picture on its own thread. A path is a resource (":/x.png" or
    /// "qrc:/x.png") or a file.
    void prepare(const QStringList& paths);
    /// The picture at `path`, scaled to fit `requested` when that is valid (keeping its aspect
    /// ratio); waits for a decoding under way, decodes here when none was prepared. A null
    /// image when the picture cannot be read.
    QImage take(const QString& path, const QSize& requested);

    /// The address under which QML shows the picture at `path`.
    static QUrl url(const QString& path);

private:
    QMutex m_mutex;
    std::map<QString, std::future<QImage>> m_pending;
};

/// The pictures of this process.
PreparedImages& preparedImages();

/// Serves preparedImages() to one QML engine (which owns the provider): resources only.
class PreparedImageProvider : public QQuickImageProvider {
public:
    PreparedImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace corvane
