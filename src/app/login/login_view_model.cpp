/*
 * Turns the login screen's buttons into sign-in attempts and their outcome into a signal or a
 * message. An attempt checks the server address, goes busy, awaits the backend and ends in
 * finishSignIn(), which emits signedIn() or shows the failure. signIn() tries a kept session first
 * and the browser second. m_busy admits one attempt at a time, and m_cancelRequested carries a
 * cancel from the button to the waiting coroutine, which reads it after its awaits.
 */
#include "app/login/login_view_model.h"

#include "app/login/sign_in_backend.h"
#include "app/services/link_launcher.h"
#include "app/shell/prepared_images.h"
#include "base/app_settings.h"
#include "base/log.h"
#include "pod/auth/sign_in_error.h"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <utility>

namespace corvane {
namespace {

constexpr QStringView kSource = u"LoginScreen";

QString invalidServerMessage()
{
    return QStringLiteral("Please enter the address of a Solid server, such as https://solidcommunity.net.");
}

QString couldNotOpenBrowserMessage()
{
    return QStringLiteral("Could not open a browser for the sign-in.");
}

QString cancelledMessage()
{
    return QStringLiteral("Sign-in cancelled.");
}

QString noKeptSessionMessage(const QString& server)
{
    return QStringLiteral("No saved session for %1. Use Login to sign in.").arg(server);
}

} // namespace

LoginViewModel::LoginViewModel(SignInBackend& backend, MessageArea& messages, PageOpener openPage, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_messages(messages)
    , m_openPage(std::move(openPage))
    , m_buttons(loginButtons(appSettings().solidServerListUrl))
    , m_serverUrl(appSettings().defaultSolidServer)
{
}

QString LoginViewModel::title() const
{
    return loginTitle(appSettings().productName);
}

void LoginViewModel::setServerUrl(const QString& url)
{
    // An unchanged address emits nothing, which keeps a two-way binding from going round in
    // circles.
    if (m_serverUrl == url)
        return;
    m_serverUrl = url;
    emit serverUrlChanged();
}

QVariantList LoginViewModel::buttons() const
{
    // The buttons are handed to QML as maps, so these key names are what the screen reads.
    QVariantList list;
    for (const LoginButton& button : m_buttons)
        list.append(QVariantMap { { QStringLiteral("id"), button.id }, { QStringLiteral("label"), button.label },
            { QStringLiteral("helpText"), button.helpText }, { QStringLiteral("link"), button.link } });
    return list;
}

namespace {
// Named once, because the pictures listed for decoding ahead and those asked for later must have
// the same paths.
const QString kBackgroundImage = QStringLiteral(":/assets/images/vivezariz-many-flying-emails-fixed.png");
const QString kLogoImage = QStringLiteral(":/assets/images/vivezariz-flying-in-email-icon-square-badged3.png");
} // namespace

QUrl LoginViewModel::backgroundImage() const
{
    return PreparedImages::url(kBackgroundImage);
}

QUrl LoginViewModel::logoImage() const
{
    return PreparedImages::url(kLogoImage);
}

QStringList LoginViewModel::imageResources()
{
    return { kBackgroundImage, kLogoImage };
}

// The tasks are started and not awaited; they report through signals and messages. An unknown id
// does nothing.
void LoginViewModel::activate(const QString& id)
{
    if (id == u"login")
        login();
    else if (id == u"continue")
        continueSession();
    else if (id == u"register")
        registerAccount();
    else if (id == u"info")
        openInfo();
}

void LoginViewModel::changeSecurityKey()
{
    // The wish to change the key travels through the whole sign-in and comes out as the argument
    // of signedIn().
    signIn(true);
}

void LoginViewModel::cancel()
{
    if (!m_busy)
        return;
    // Set before the backend is told, since its cancel may resume the waiting attempt, which reads
    // this flag.
    m_cancelRequested = true;
    m_backend.cancelBrowserSignIn();
}

void LoginViewModel::openLink(const QString& url)
{
    openMarkdownLink(m_messages, url);
}

void LoginViewModel::reset()
{
    // Does nothing when no attempt is running.
    cancel();
    setServerUrl(appSettings().defaultSolidServer);
}

QCoro::Task<void> LoginViewModel::login()
{
    return signIn(false);
}

QCoro::Task<void> LoginViewModel::continueSession()
{
    // With a session kept for the server in the field it is used. The program has nothing
    // to show a guest, so without one no browser opens: the user is told to use Login.
    return signIn(false, true);
}

QCoro::Task<void> LoginViewModel::registerAccount()
{
    const auto server = serverOrMessage();
    if (!server)
        co_return;
    const QUrl page = server->resolved(QUrl(QStringLiteral(".account/login/password/register/")));
    co_await openMarkdownLink(m_messages, page.toString());
}

QCoro::Task<void> LoginViewModel::openInfo()
{
    co_await openMarkdownLink(m_messages, appSettings().productWebSite);
}

QCoro::Task<void> LoginViewModel::signInWithClientCredentials(QString clientId, QString clientSecret)
{
    if (m_busy)
        co_return;
    const auto server = serverOrMessage();
    if (!server)
        co_return;
    QPointer<LoginViewModel> self(this);
    SignInBackend& backend = m_backend;
    const QString serverText = server->toString();
    m_cancelRequested = false;
    setBusy(true, QStringLiteral("Connecting to %1…").arg(serverText));
    std::optional<QString> failure;
    try {
        co_await backend.signInWithClientCredentials(*server, std::move(clientId), std::move(clientSecret));
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // A cancel wins even when the backend succeeded meanwhile, so signedIn() is not emitted.
    if (m_cancelRequested)
        failure = cancelledMessage();
    finishSignIn(QStringLiteral("sign-in with client credentials at ") + serverText, failure, false);
}

std::optional<QUrl> LoginViewModel::serverFromText(const QString& text, const QString& defaultServer)
{
    QString address = text.trimmed();
    if (address.isEmpty())
        address = defaultServer.trimmed();
    if (!address.contains(QStringLiteral("://")))
        address.prepend(QStringLiteral("https://"));
    QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    return url;
}

// Tells the user about a bad address itself, so callers only have to return.
std::optional<QUrl> LoginViewModel::serverOrMessage()
{
    auto server = serverFromText(m_serverUrl, appSettings().defaultSolidServer);
    if (!server)
        m_messages.showSnackBar(invalidServerMessage());
    return server;
}

void LoginViewModel::setBusy(bool busy, const QString& statusText)
{
    // The text is compared as well, because signIn() moves from connecting to waiting for the
    // browser while busy stays true.
    if (m_busy == busy && m_statusText == statusText)
        return;
    m_busy = busy;
    m_statusText = statusText;
    emit busyChanged();
}

// A kept session that works ends the attempt without a browser. None kept, or an expired one,
// leads on to the browser unless `keptSessionOnly` is set; other errors end the attempt.
QCoro::Task<void> LoginViewModel::signIn(bool changeKeyRequested, bool keptSessionOnly)
{
    if (m_busy)
        co_return;
    const auto server = serverOrMessage();
    if (!server)
        co_return;
    QPointer<LoginViewModel> self(this);
    SignInBackend& backend = m_backend;
    const QString serverText = server->toString();
    // Cleared for each attempt, or an earlier cancel would end this one too.
    m_cancelRequested = false;
    setBusy(true, QStringLiteral("Connecting to %1…").arg(serverText));

    std::optional<QString> failure;
    bool signedInNow = false;
    try {
        signedInNow = co_await backend.continueStoredSession(*server);
    } catch (const pod::StoredSessionExpired& error) {
        // The kept session is dead: sign in afresh, as if none had been kept.
        logLine(kSource, QStringLiteral("kept session refused, signing in again: ") + QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // Cancel pressed while the kept session was tried: it is not used, and no browser opens.
    // (The cancel aborts the session's requests, so the attempt may also have failed by it.)
    if (m_cancelRequested) {
        // With a failure set, the browser step below is skipped.
        failure = cancelledMessage();
        signedInNow = false;
    }
    // An expired session arrives here as well, so Continue gives the same message for it as for
    // none.
    if (keptSessionOnly && !signedInNow && !failure)
        failure = noKeptSessionMessage(serverText);

    if (!signedInNow && !failure) {
        setBusy(true, QStringLiteral("Waiting for you to sign in at %1 in your browser…").arg(serverText));
        // The session calls this while it waits for the browser; a page that cannot be
        // opened would leave it waiting for ever, so the sign-in is cancelled instead.
        auto browserFailed = std::make_shared<bool>(false);
        // The opener works on copies and on the backend, not on members, so it does not depend on
        // the view model being alive. The flag is shared because the coroutine reads it after the
        // opener has set it.
        PageOpener openPage = m_openPage;
        auto opener = [openPage, browserFailed, self, &backend](const QUrl& url) {
            if (openPage(url))
                return;
            *browserFailed = true;
            // Put off to the event loop, so the sign-in is not cancelled from inside its own
            // callback. With the view model as context, the call is dropped if that is destroyed
            // first.
            QTimer::singleShot(0, self.data(), [&backend] { backend.cancelBrowserSignIn(); });
        };
        try {
            co_await backend.signInWithBrowser(*server, opener);
            signedInNow = true;
        } catch (const pod::SignInCancelled&) {
            // Both kinds of cancel arrive as this exception; the flag tells a page that did not
            // open from the user's own cancel.
            failure = *browserFailed ? couldNotOpenBrowserMessage() : cancelledMessage();
            signedInNow = false;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!self)
            co_return;
        // A step aborted by the cancel fails as it can; the user asked for the cancel.
        if (failure && m_cancelRequested && !*browserFailed)
            failure = cancelledMessage();
    }

    finishSignIn(QStringLiteral("sign-in at ") + serverText, failure, changeKeyRequested);
}

void LoginViewModel::finishSignIn(const QString& attempt, const std::optional<QString>& failure, bool changeKeyRequested)
{
    // Idle again before the message or signal goes out, so a slot on signedIn() may start another
    // attempt.
    setBusy(false);
    if (failure) {
        logLine(kSource, QStringLiteral("%1 failed: %2").arg(attempt, *failure));
        m_messages.showSnackBar(*failure);
        return;
    }
    emit signedIn(changeKeyRequested);
}

} // namespace corvane
