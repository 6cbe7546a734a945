#pragma once
// What the GUI tests of the mail screens share: another user of the test Solid server who
// writes into the tested user's inbox from a device of their own, the drawn rows of the
// shown message list, and a real local web server whose request log tells whether a page
// asked it for anything.

#include "base/preference_store.h"
#include "model/message.h"
#include "support/solid_fixture.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QQuickItem;
class QQuickWindow;

namespace corvane {
class PodMailFiles;
class PodMailStore;
namespace store {
class MailCache;
class MailCrypto;
class MailKeyAccess;
}
}

namespace corvane::test {

struct SignedInPod;

/// Where a test saves its screenshot `name` (CORVANE_SCREENSHOT_DIR, made when missing).
QString screenshotPath(const char* name);

/// Another user of the server who writes into other users' inboxes, with a device of its own.
class MailSender {
public:
    MailSender(const SolidTestServer& server, const SolidTestUser& user);
    ~MailSender();

    /// Seals `message` to `to`'s key and writes it into their Pod inbox.
    void send(const QString& to, Message message);
    /// A plain-text message from "GUI Friend" with this subject, dated now.
    void send(const QString& to, const QString& subject);

private:
    std::unique_ptr<SignedInPod> m_signedIn;
    std::unique_ptr<PreferenceStore> m_preferences;
    std::shared_ptr<store::MailKeyAccess> m_access;
    std::unique_ptr<store::MailCrypto> m_crypto;
    std::unique_ptr<store::MailCache> m_cache;
    std::unique_ptr<PodMailFiles> m_files;
    std::unique_ptr<PodMailStore> m_store;
};

/// The first visible item named `objectName` under `root` (a row's own buttons).
QQuickItem* childNamed(QQuickItem* root, const QString& objectName);
/// The drawn row of the shown list whose subject is `subject`; nullptr when none is drawn.
QQuickItem* rowWithSubject(QQuickWindow& window, const QString& subject);
/// Moves the pointer over the row of `subject` and clicks its button `objectName`.
void clickInRow(QQuickWindow& window, const QString& subject, const char* objectName);

/// Python's http.server on a free loopback port, serving one 40 by 40 red PNG as
/// "/pixel.png"; its request log (stderr) tells whether anything asked for it.
class ImageServer {
public:
    ImageServer();
    ~ImageServer();
    int port() const { return m_port; }
    QString imageUrl() const;
    /// Everything the server logged so far ("GET /pixel.png" once asked).
    QString log();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_log;
    int m_port = 0;
};

} // namespace corvane::test
