#pragma once
// The application's screens and the way between them: the login screen, then the
// security-key prompt, then the main window; sign-out leads back to the login screen with
// the process as fresh as at start. QML shows the screen named by `screen`. What lives
// from unlock to sign-out is one Session object, made at unlock and destroyed at sign-out.

#include "app/keys/security_key_view_model.h"
#include "app/login/login_view_model.h"
#include "app/scaffold/scaffold_backend.h"
#include "app/shell/automated_sign_in.h"
#include "app/shell/process_state.h"
#include "app/shell/session.h"
#include "app/shell/snack_bar.h"
#include "app/theme/theme.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace corvane {

class MailFolderSource;
class SecurityKeyBackend;
class SignInBackend;

/// What the screens work with; all outlive the shell.
struct ShellServices {
    SignInBackend& signIn;
    SecurityKeyBackend& keys;
    MailFolderSource& mail;
    ScaffoldBackend& scaffold;
    ScaffoldValues values;
    LoginViewModel::PageOpener openSignInPage;
    /// Opens a page in the external browser (the donation page); false when it could not.
    std::function<bool(const QUrl&)> openExternal;
    /// The signed-in user's Pod for the file browser; none in tests without a Pod.
    pod::PodClient* pod = nullptr;
};

class AppShell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QString appTitle READ appTitle CONSTANT)
    Q_PROPERTY(corvane::SnackBar* snackBar READ snackBar CONSTANT)
    Q_PROPERTY(corvane::Theme* theme READ theme CONSTANT)
    Q_PROPERTY(corvane::LoginViewModel* login READ login CONSTANT)
    Q_PROPERTY(corvane::SecurityKeyViewModel* securityKey READ securityKey CONSTANT)
    Q_PROPERTY(corvane::Session* session READ session NOTIFY screenChanged)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY signingOutChanged)
public:
    enum class Screen { Login, SecurityKey, Main };
    Q_ENUM(Screen)

    explicit AppShell(ShellServices services, QObject* parent = nullptr);
    ~AppShell() override;

    Screen screen() const { return m_screen; }
    QString appTitle() const;
    SnackBar* snackBar() { return &m_snackBar; }
    Theme* theme() { return &m_theme; }
    LoginViewModel* login() { return &m_login; }
    SecurityKeyViewModel* securityKey() { return &m_securityKey; }
    /// The signed-in session: none before unlock and after sign-out.
    Session* session() { return m_session.get(); }
    bool signingOut() const { return m_signingOut; }

    /// Clears the local caches and the account list, forgets the key and the session,
    /// destroys the session's objects, resets every process-wide value and returns to the
    /// login screen. Each step's own failure is logged and the next still runs, so the user
    /// always gets back to the login screen.
    QCoro::Task<void> signOut();
    Q_INVOKABLE void requestSignOut();

    /// Signs in from the login screen without a person: with the client credentials, then
    /// the security key when the key prompt asks for one. Completes when the sign-in has
    /// ended (in the key prompt, or in a message on the login screen).
    QCoro::Task<void> signInAutomatically(AutomatedSignIn credentials);

    /// Tests hand their own poll timer and jitter to the sessions made from now on.
    void setPollClock(PollTimer* timer, JitterSource jitter);

signals:
    void screenChanged();
    void signingOutChanged();
    /// A session was made at unlock (the main window comes next).
    void sessionStarted();

private:
    void showScreen(Screen screen);
    void startSession();

    ShellServices m_services;
    SnackBar m_snackBar;
    Theme m_theme;
    LoginViewModel m_login;
    SecurityKeyViewModel m_securityKey;
    std::unique_ptr<Session> m_session;
    PollTimer* m_pollTimer = nullptr;
    JitterSource m_jitter;
    Screen m_screen = Screen::Login;
    bool m_signingOut = false;
    ProcessResetId m_resetId = 0;
    OwnedTasks m_tasks;
};

} // namespace corvane
