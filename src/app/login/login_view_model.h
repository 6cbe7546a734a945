#pragma once
// The login screen: the Solid server field, the four buttons with their help texts, the
// change-security-key button, and the sign-in they start. Signing in never freezes the
// screen: while the browser sign-in runs the screen is busy and can cancel it; every
// failure becomes a message in the snack bar.

#include "app/login/login_texts.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

namespace corvane {

class MessageArea;
class SignInBackend;

class LoginViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString serverUrl READ serverUrl WRITE setServerUrl NOTIFY serverUrlChanged)
    Q_PROPERTY(QVariantList buttons READ buttons CONSTANT)
    Q_PROPERTY(QString changeKeyLabel READ changeKeyLabel CONSTANT)
    Q_PROPERTY(QUrl backgroundImage READ backgroundImage CONSTANT)
    Q_PROPERTY(QUrl logoImage READ logoImage CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY busyChanged)
public:
    /// Opens the sign-in page in a browser; false when it could not.
    using PageOpener = std::function<bool(const QUrl&)>;

    LoginViewModel(SignInBackend& backend, MessageArea& messages, PageOpener openPage, QObject* parent = nullptr);

    QString title() const;
    QString serverUrl() const { return m_serverUrl; }
    void setServerUrl(const QString& url);
    QVariantList buttons() const;
    const std::vector<LoginButton>& buttonList() const { return m_buttons; }
    QString changeKeyLabel() const { return QStringLiteral("Change Security Key"); }
    QUrl backgroundImage() const;
    QUrl logoImage() const;
    /// The resources of the two pictures, for decoding them ahead (PreparedImages).
    static QStringList imageResources();
    bool busy() const { return m_busy; }
    QString statusText() const { return m_statusText; }

    /// Runs the button with `id` ("login", "continue", "register", "info").
    Q_INVOKABLE void activate(const QString& id);
    Q_INVOKABLE void changeSecurityKey();
    /// Stops the sign-in under way: a waiting browser sign-in ends at once; a kept session
    /// or client credentials being tried are not handed on when they succeed.
    Q_INVOKABLE void cancel();
    /// A link tapped in a help text (opened by the program's one link rule).
    Q_INVOKABLE void openLink(const QString& url);
    /// Back to the screen's first state (a new user of the process).
    void reset();

    // The operations behind the buttons; each completes when the screen is idle again.
    QCoro::Task<void> login();
    /// Continues with the session kept for the server in the field; without one it says so
    /// and leaves signing in to Login (no browser opens).
    QCoro::Task<void> continueSession();
    QCoro::Task<void> registerAccount();
    QCoro::Task<void> openInfo();
    /// Sign-in without a person at the server in the field, with client credentials (see
    /// automated_sign_in.h); like Login, it ends in the key prompt or in a message.
    QCoro::Task<void> signInWithClientCredentials(QString clientId, QString clientSecret);

    /// The server address typed by the user as a sign-in address: the default server when
    /// empty, "https://" added when no scheme is given, a path of at least "/". None when
    /// it is not an http(s) address with a host.
    static std::optional<QUrl> serverFromText(const QString& text, const QString& defaultServer);

signals:
    void serverUrlChanged();
    void busyChanged();
    /// The user is signed in; `changeKeyRequested` when they asked to change their key.
    void signedIn(bool changeKeyRequested);

private:
    QCoro::Task<void> signIn(bool changeKeyRequested, bool keptSessionOnly = false);
    void setBusy(bool busy, const QString& statusText = {});
    /// Ends a sign-in attempt: the failure logged (naming `attempt`) and shown, or the hand-off.
    void finishSignIn(const QString& attempt, const std::optional<QString>& failure, bool changeKeyRequested);
    std::optional<QUrl> serverOrMessage();

    SignInBackend& m_backend;
    MessageArea& m_messages;
    PageOpener m_openPage;
    std::vector<LoginButton> m_buttons;
    QString m_serverUrl;
    bool m_busy = false;
    QString m_statusText;
    bool m_cancelRequested = false; // Cancel pressed while the attempt runs
};

} // namespace corvane
