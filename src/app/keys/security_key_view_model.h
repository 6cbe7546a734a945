#pragma once
// The security-key prompt after sign-in. On a Pod without keys the user chooses a key
// (typed twice) and the Pod's keys are created; on a Pod with keys the user enters the
// key, and a wrong one is refused and asked for again; a key cached on the device that
// still verifies skips the prompt. It can also change the key. Keys are passed straight
// to the key manager and never shown or logged here; the one kept for a moment is a key
// offered without a person (offerKeyOnce), dropped as soon as it is used.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include <utility>

namespace corvane {

class MessageArea;
class SecurityKeyBackend;

class SecurityKeyViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(Mode mode READ mode NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
public:
    enum class Mode {
        Checking, // asking the Pod and the device
        Choose, // first use of the Pod: choose a key, twice
        Enter, // the Pod has keys: enter the key
        Change, // old key, then the new key twice
        Failed, // the Pod could not be asked; can retry
        Unlocked,
    };
    Q_ENUM(Mode)

    SecurityKeyViewModel(SecurityKeyBackend& backend, MessageArea& messages, QObject* parent = nullptr);

    Mode mode() const { return m_mode; }
    bool busy() const { return m_busy; }
    QString message() const { return m_message; }
    QString heading() const;
    QString explanation() const;

    /// Starts the prompt after sign-in; `changeKey` when the user asked to change the key.
    QCoro::Task<void> start(bool changeKey = false);
    /// Choose or Enter: the key (and, when choosing, the key again).
    QCoro::Task<void> submit(QString key, QString repeated);
    /// Change: the current key and the new key twice.
    QCoro::Task<void> submitChange(QString oldKey, QString newKey, QString repeated);

    /// A key given without a person (scripted runs): the next prompt to enter or choose a
    /// key submits it instead of waiting for the user. Used once; a key that is refused
    /// leaves the prompt to the user.
    void offerKeyOnce(QString key) { m_offeredKey = std::move(key); }

    Q_INVOKABLE void begin(bool changeKey) { start(changeKey); }
    Q_INVOKABLE void send(const QString& key, const QString& repeated) { submit(key, repeated); }
    Q_INVOKABLE void sendChange(const QString& oldKey, const QString& newKey, const QString& repeated)
    {
        submitChange(oldKey, newKey, repeated);
    }
    Q_INVOKABLE void retry() { start(m_changeRequested); }
    /// Leaves the prompt without a key (the shell signs out).
    Q_INVOKABLE void leave() { emit leaveRequested(); }
    void reset();

    static QString emptyKeyMessage() { return QStringLiteral("Please enter a security key."); }
    static QString mismatchMessage() { return QStringLiteral("The two security keys do not match."); }

signals:
    void changed();
    /// The key is verified (or the Pod's keys were just created): on to the main screen.
    void unlocked();
    /// The typed keys should be cleared from the fields.
    void clearFields();
    void leaveRequested();

private:
    void setState(Mode mode, bool busy, QString message = {});
    void finish();

    SecurityKeyBackend& m_backend;
    MessageArea& m_messages;
    Mode m_mode = Mode::Checking;
    bool m_busy = false;
    bool m_changeRequested = false;
    QString m_message;
    QString m_offeredKey;
};

} // namespace corvane
