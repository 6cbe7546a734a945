#include "app/shell/app_shell.h"

#include "app/keys/security_key_backend.h"
#include "app/login/sign_in_backend.h"
#include "app/mailview/mail_folder_source.h"
#include "app/services/ui_prefs.h"
#include "app/shell/prepared_images.h"
#include "base/app_settings.h"
#include "base/log.h"

#include <QPointer>

#include <exception>
#include <functional>

namespace corvane {
namespace {

constexpr QStringView kSource = u"AppShell";

// Runs one step of sign-out; its failure is logged and does not stop the others.
QCoro::Task<void> quietly(QString step, std::function<QCoro::Task<void>()> run)
{
    try {
        co_await run();
    } catch (const std::exception& error) {
        logLine(kSource, QStringLiteral("sign-out: %1 failed: %2").arg(step, QString::fromUtf8(error.what())));
    }
}

} // namespace

AppShell::AppShell(ShellServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_login(m_services.signIn, m_snackBar, m_services.openSignInPage)
    , m_securityKey(m_services.keys, m_snackBar)
    , m_tasks(kSource.toString())
{
    connect(&m_login, &LoginViewModel::signedIn, this, [this](bool changeKeyRequested) {
        showScreen(Screen::SecurityKey);
        m_tasks.start(QStringLiteral("key prompt"), m_securityKey.start(changeKeyRequested));
    });
    connect(&m_securityKey, &SecurityKeyViewModel::unlocked, this, &AppShell::startSession);
    connect(&m_securityKey, &SecurityKeyViewModel::leaveRequested, this, &AppShell::requestSignOut);

    // The screens before unlock and the display preferences start over for the next user;
    // everything after unlock went with the session.
    m_resetId = registerProcessReset(QStringLiteral("screens"), [this] {
        m_snackBar.dismissAll();
        m_login.reset();
        m_securityKey.reset();
        selectedPageId().set(QStringLiteral("inbox"));
        compactDensity().set(false);
        newMailNotifications().set(true);
    });
}

AppShell::~AppShell()
{
    unregisterProcessReset(m_resetId);
    m_session.reset();
}

QString AppShell::appTitle() const
{
    return appSettings().productName;
}

void AppShell::setPollClock(PollTimer* timer, JitterSource jitter)
{
    m_pollTimer = timer;
    m_jitter = std::move(jitter);
}

void AppShell::startSession()
{
    if (m_session)
        return;
    Session::Services services { m_services.scaffold, m_services.values, m_services.mail, m_snackBar,
        m_services.openExternal, m_pollTimer, m_jitter, m_services.pod };
    m_session = std::make_unique<Session>(std::move(services), m_services.signIn.webId().value_or(QString()));
    connect(m_session->scaffold(), &ScaffoldViewModel::signOutRequested, this, &AppShell::requestSignOut);
    m_session->start();
    showScreen(Screen::Main);
    emit sessionStarted();
}

void AppShell::showScreen(Screen screen)
{
    if (m_screen == screen)
        return;
    m_screen = screen;
    emit screenChanged();
}

void AppShell::requestSignOut()
{
    m_tasks.start(QStringLiteral("sign-out"), signOut());
}

QCoro::Task<void> AppShell::signInAutomatically(AutomatedSignIn credentials)
{
    // Offered first: a successful sign-in starts the key prompt at once.
    if (!credentials.securityKey.isEmpty())
        m_securityKey.offerKeyOnce(std::move(credentials.securityKey));
    QPointer<AppShell> self(this);
    co_await m_login.signInWithClientCredentials(std::move(credentials.clientId), std::move(credentials.clientSecret));
    if (self && m_screen == Screen::Login)
        m_securityKey.reset(); // not signed in: the key offered is not kept
}

QCoro::Task<void> AppShell::signOut()
{
    if (m_signingOut)
        co_return;
    m_signingOut = true;
    emit signingOutChanged();
    // The login screen comes back at the end: its pictures decode on workers meanwhile, not
    // on the GUI thread as it is drawn.
    preparedImages().prepare(LoginViewModel::imageResources());
    if (m_session)
        m_session->stop(); // no poll starts while the user's data goes
    QPointer<AppShell> self(this);
    ShellServices services = m_services;
    co_await quietly(QStringLiteral("clearing the local caches"), [&] { return services.mail.clearLocalCaches(); });
    co_await quietly(QStringLiteral("clearing the account list"), [&] { return services.scaffold.clearMailAccounts(); });
    co_await quietly(QStringLiteral("forgetting the security key"), [&] { return services.keys.forgetSecurityKey(); });
    co_await quietly(QStringLiteral("signing out of the Solid server"), [&] { return services.signIn.signOut(); });
    if (!self)
        co_return;
    // The login screen replaces the main window before the session's objects go, so no
    // binding reads them once destroyed.
    std::unique_ptr<Session> ended = std::move(m_session);
    showScreen(Screen::Login);
    if (ended)
        ended.release()->deleteLater();
    resetProcessState();
    m_signingOut = false;
    emit signingOutChanged();
}

} // namespace corvane
