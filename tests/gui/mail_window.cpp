/*
 * Helpers with which the GUI tests send mail, find and click drawn rows, and watch for web
 * requests. MailSender signs in as one user and builds a mail store on its key access, crypto,
 * cache and file layers; both send overloads end in that store. clickInRow finds its row with
 * rowWithSubject and its button with childNamed. ImageServer runs a Python process, taking the
 * port from its standard output and the request log from its standard error.
 */
#include "mail_window.h"

#include "pod_client/signed_in_pod.h"
#include "store/cache/mail_cache.h"
#include "store/envelope/mail_crypto.h"
#include "store/envelope/pod_client_key_access.h"
#include "store/pod_mail_files.h"
#include "store/pod_mail_store.h"
#include "support/async.h"
#include "ui_driver.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

namespace corvane::test {

using namespace std::chrono_literals;

QString screenshotPath(const char* name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QLatin1String(name);
}

// The members are built in declaration order, since later layers take earlier ones, and destroyed
// in reverse, so the store goes before the files, crypto and cache it was given.
MailSender::MailSender(const SolidTestServer& server, const SolidTestUser& user)
    : m_signedIn(SignedInPod::signIn(server, user))
    , m_preferences(makeMemoryPreferenceStore())
    , m_access(store::makePodClientKeyAccess(m_signedIn->pod))
    , m_crypto(std::make_unique<store::MailCrypto>(m_access))
    , m_cache(std::make_unique<store::MailCache>(m_preferences.get(), m_access))
    , m_files(std::make_unique<PodMailFiles>(m_signedIn->pod))
    , m_store(std::make_unique<PodMailStore>(*m_files, *m_crypto, *m_cache))
{
}

MailSender::~MailSender() = default;

void MailSender::send(const QString& to, Message message)
{
    runTask(m_store->sendMessage({ to }, std::move(message)));
}

void MailSender::send(const QString& to, const QString& subject)
{
    Message message;
    message.id = uniqueName(QStringLiteral("gui"));
    message.from = QStringLiteral("GUI Friend <friend@example.test>");
    message.subject = subject;
    message.body = QStringLiteral("Sent from another Pod.");
    message.date = DateTime::currentUtc();
    send(to, std::move(message));
}

QQuickItem* childNamed(QQuickItem* root, const QString& objectName)
{
    for (QQuickItem* child : root->childItems()) {
        // A hidden item is skipped with everything below it, so a visible button inside a hidden
        // container is not found either.
        if (!child->isVisible())
            continue;
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem* found = childNamed(child, objectName))
            return found;
    }
    return nullptr;
}

QQuickItem* rowWithSubject(QQuickWindow& window, const QString& subject)
{
    QQuickItem* list = findItem(window, QStringLiteral("messageList"));
    if (!list)
        return nullptr;
    // Rows are children of the list's content item. A message whose row the list has not created,
    // for instance far out of view, is not found.
    QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* row : content->childItems()) {
        if (row->isVisible() && row->property("subject").toString() == subject)
            return row;
    }
    return nullptr;
}

void clickInRow(QQuickWindow& window, const QString& subject, const char* objectName)
{
    QQuickItem* row = rowWithSubject(window, subject);
    if (!row)
        throw std::runtime_error("no row " + subject.toStdString());
    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    // Off the row first: a row that has just moved in under a resting pointer is not hovered.
    QTest::mouseMove(&window, row->mapToScene(QPointF(row->width() / 2, -8)).toPoint(), 20);
    QTest::mouseMove(&window, centre.toPoint(), 50);
    QQuickItem* button = nullptr;
    // childNamed passes over hidden items, so this repeats until hovering has made the button
    // visible; the assignment in the condition keeps the result for the check below.
    waitUntil([&] { return (button = childNamed(row, QString::fromLatin1(objectName))) != nullptr; }, 5s);
    if (!button)
        throw std::runtime_error(std::string("no ") + objectName + " in row " + subject.toStdString());
    // The button has just appeared under the pointer: click it once a frame has laid it out.
    QSignalSpy frame(&window, &QQuickWindow::frameSwapped);
    frame.wait(1000);
    click(window, *button);
}

ImageServer::ImageServer()
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(QColor(0xE5, 0x39, 0x35));
    image.save(m_dir.filePath(QStringLiteral("pixel.png")));
    m_process.setWorkingDirectory(m_dir.path());
    // Port 0 lets the system pick a free port, and -u stops Python from holding back the line that
    // names it.
    m_process.start(QStringLiteral("python3"),
        { QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("0"),
            QStringLiteral("--bind"), QStringLiteral("127.0.0.1") });
    static const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
    // Output can arrive in pieces, so it is gathered in m_out and matched as a whole: "port 54321"
    // sets m_port to 54321. If Python does not start, m_port is still 0 after 20 seconds.
    waitUntil([&] {
        m_out += m_process.readAllStandardOutput();
        const auto match = portLine.match(QString::fromUtf8(m_out));
        if (match.hasMatch())
            m_port = match.captured(1).toInt();
        return m_port > 0;
    }, 20s);
}

ImageServer::~ImageServer()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString ImageServer::imageUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/pixel.png").arg(m_port);
}

QString ImageServer::log()
{
    // Reading empties the process's buffer, so the new piece is appended to m_log; without that, a
    // second call would lose earlier requests.
    m_log += m_process.readAllStandardError();
    return QString::fromUtf8(m_log);
}

} // namespace corvane::test
