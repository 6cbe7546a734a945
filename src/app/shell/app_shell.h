#pragma once
// The application's screens and the way between them: the login screen, then the
// security-key prompt, then the main screen; sign-out leads back to the login screen with
// the process as fresh as at start. QML shows the screen named by `screen`.

#include "app/keys/security_key_view_model.h"
#include "app/login/login_view_model.h"
#include "app/mailview/main_view_model.h"
#include "app/shell/automated_sign_in.h"
#include "app/shell/process_state.h"
#include "app/shell/snack_bar.h"
#include "app/theme/theme.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace corvane {

class MailFolderSource;
class SecurityKeyBackend;
class SignInBackend;

/// What the screens work with; all outlive the shell.
struct ShellServices {
    SignInBackend& signIn;
    SecurityKeyBackend& keys;
    MailFolderSource& mail;
    LoginViewModel::PageOpener openSignInPage;
};

class AppShell : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QString appTitle READ appTitle CONSTANT)
    Q_PROPERTY(SnackBar* snackBar READ snackBar CONSTANT)
    Q_PROPERTY(Theme* theme READ theme CONSTANT)
    Q_PROPERTY(LoginViewModel* login READ login CONSTANT)
    Q_PROPERTY(SecurityKeyViewModel* securityKey READ securityKey CONSTANT)
    Q_PROPERTY(MainViewModel* main READ main CONSTANT)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY signingOutChanged)
public:
    explicit AppShell(ShellServices services, QObject* parent = nullptr);
    ~AppShell() override;

    QString screen() const { return m_screen; }
    QString appTitle() const;
    SnackBar* snackBar() { return &m_snackBar; }
    Theme* theme() { return &m_theme; }
    LoginViewModel* login() { return &m_login; }
    SecurityKeyViewModel* securityKey() { return &m_securityKey; }
    MainViewModel* main() { return &m_main; }
    bool signingOut() const { return m_signingOut; }

    /// Clears the local caches, forgets the key and the session, resets every process-wide
    /// value and returns to the login screen. Each step's own failure is logged and the
    /// next still runs, so the user always gets back to the login screen.
    QCoro::Task<void> signOut();
    Q_INVOKABLE void requestSignOut() { signOut(); }

    /// Signs in from the login screen without a person: with the client credentials, then
    /// the security key when the key prompt asks for one. Completes when the sign-in has
    /// ended (in the key prompt, or in a message on the login screen).
    QCoro::Task<void> signInAutomatically(AutomatedSignIn credentials);

signals:
    void screenChanged();
    void signingOutChanged();

private:
    void showScreen(const QString& screen);

    ShellServices m_services;
    SnackBar m_snackBar;
    Theme m_theme;
    LoginViewModel m_login;
    SecurityKeyViewModel m_securityKey;
    MainViewModel m_main;
    QString m_screen = QStringLiteral("login");
    bool m_signingOut = false;
    ProcessResetId m_resetId = 0;
};

} // namespace corvane
