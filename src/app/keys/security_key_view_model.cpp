/*
 * Drives the security-key prompt as a small state machine. start() asks the backend which mode
 * applies, submit() and submitChange() take the typed keys, and finish() ends in Unlocked and
 * emits unlocked(). The state goes through setState(), and m_busy keeps a second submission out
 * while one runs. A refused key or a failed change puts the same mode back with the error text as
 * its message, so the user can try again.
 */
#include "app/keys/security_key_view_model.h"

#include "app/keys/security_key_backend.h"
#include "app/services/link_launcher.h"
#include "base/log.h"
#include "pod/keys/key_texts.h"

#include <QPointer>

#include <exception>
#include <optional>
#include <utility>

namespace corvane {
namespace {

constexpr QStringView kSource = u"SecurityKeyPrompt";

QString textOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

SecurityKeyViewModel::SecurityKeyViewModel(SecurityKeyBackend& backend, MessageArea& messages, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_messages(messages)
{
}

QString SecurityKeyViewModel::heading() const
{
    switch (m_mode) {
    case Mode::Choose:
        return QStringLiteral("Choose your security key");
    case Mode::Enter:
        return QStringLiteral("Enter your security key");
    case Mode::Change:
        return QStringLiteral("Change your security key");
    case Mode::Failed:
        return QStringLiteral("Your Pod could not be reached");
    case Mode::Checking:
    case Mode::Unlocked:
        return QStringLiteral("Opening your Pod");
    }
    // Reached only for a value outside the enum; the switch names each mode, so that a compiler
    // can warn when a new one is left out.
    return {};
}

QString SecurityKeyViewModel::explanation() const
{
    switch (m_mode) {
    case Mode::Choose:
        return QStringLiteral(
            "Your mail is stored encrypted in your Pod under a key made from your security key. "
            "Choose one and type it twice. It never leaves this device and cannot be recovered if you lose it.");
    case Mode::Enter:
        return QStringLiteral("Your mail in this Pod is encrypted. Enter the security key you chose for it.");
    case Mode::Change:
        return QStringLiteral("Enter your current security key, then the new one twice.");
    case Mode::Failed:
        return QStringLiteral("Check your connection and try again.");
    case Mode::Checking:
    case Mode::Unlocked:
        return {};
    }
    return {};
}

// The one signal covers mode, busy, message and the texts derived from the mode. A caller that
// gives no message clears the previous one.
void SecurityKeyViewModel::setState(Mode mode, bool busy, QString message)
{
    m_mode = mode;
    m_busy = busy;
    m_message = std::move(message);
    emit changed();
}

void SecurityKeyViewModel::reset()
{
    m_changeRequested = false;
    // An offered key that was not used must not be submitted at a later prompt.
    m_offeredKey.clear();
    setState(Mode::Checking, false);
}

void SecurityKeyViewModel::finish()
{
    // The state is set first, so a slot on unlocked() already reads Unlocked and not busy.
    setState(Mode::Unlocked, false);
    emit unlocked();
}

QCoro::Task<void> SecurityKeyViewModel::start(bool changeKey)
{
    // Remembered so that retry() repeats the same request after a failure.
    m_changeRequested = changeKey;
    setState(Mode::Checking, true);
    // The view model may be destroyed while the backend is awaited. The guarded pointer is checked
    // before members are touched again, and the local reference lets the second question be asked
    // without reading a member.
    QPointer<SecurityKeyViewModel> self(this);
    SecurityKeyBackend& backend = m_backend;
    // Stays empty only when a question to the backend threw, which is what marks the failure
    // below.
    std::optional<Mode> next;
    QString failure;
    try {
        // A Pod without keys has no key to change: the user chooses the first one.
        if (changeKey)
            next = (co_await backend.podHasKeys()) ? Mode::Change : Mode::Choose;
        else if (co_await backend.hasSecurityKey())
            next = Mode::Unlocked;
        else
            next = (co_await backend.podHasKeys()) ? Mode::Enter : Mode::Choose;
    } catch (const std::exception& error) {
        failure = textOf(error);
    }
    if (!self)
        co_return;
    if (!next) {
        logLine(kSource, QStringLiteral("could not read the Pod's keys: ") + failure);
        setState(Mode::Failed, false, failure);
    } else if (*next == Mode::Unlocked) {
        finish();
    } else {
        // Busy has to be off before an offered key is submitted, since submit() returns at once
        // while it is on.
        setState(*next, false);
        if (!m_offeredKey.isEmpty()) {
            // Emptied before the submission, so a refused key is not tried again by the next
            // start. It is passed twice because Choose compares the two entries.
            const QString key = std::exchange(m_offeredKey, QString());
            co_await submit(key, key);
        }
    }
}

QCoro::Task<void> SecurityKeyViewModel::submit(QString key, QString repeated)
{
    if (m_busy || (m_mode != Mode::Choose && m_mode != Mode::Enter))
        co_return;
    // Held for the whole attempt: it picks the backend call, and a failure returns to this same
    // mode.
    const Mode mode = m_mode;
    if (key.isEmpty()) {
        setState(mode, false, emptyKeyMessage());
        co_return;
    }
    // Only a first key has to be typed twice; in Enter mode the second entry is ignored.
    if (mode == Mode::Choose && key != repeated) {
        setState(mode, false, mismatchMessage());
        emit clearFields();
        co_return;
    }
    setState(mode, true);
    QPointer<SecurityKeyViewModel> self(this);
    SecurityKeyBackend& backend = m_backend;
    QString failure;
    try {
        if (mode == Mode::Choose)
            co_await backend.initialisePodKeys(std::move(key));
        else
            co_await backend.setSecurityKey(std::move(key));
    } catch (const std::exception& error) {
        failure = textOf(error);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // What failed is said; the key itself never appears in the log.
        logLine(kSource,
            (mode == Mode::Choose ? QStringLiteral("setting up the Pod's keys failed: ")
                                  : QStringLiteral("the security key was not accepted: "))
                + failure);
        setState(mode, false, failure);
        emit clearFields();
        co_return;
    }
    emit clearFields();
    finish();
}

QCoro::Task<void> SecurityKeyViewModel::submitChange(QString oldKey, QString newKey, QString repeated)
{
    if (m_busy || m_mode != Mode::Change)
        co_return;
    // Tested before the comparison, so two empty new keys are reported as empty and not as
    // matching. The fields keep what was typed, while a mismatch clears them.
    if (oldKey.isEmpty() || newKey.isEmpty()) {
        setState(Mode::Change, false, emptyKeyMessage());
        co_return;
    }
    if (newKey != repeated) {
        setState(Mode::Change, false, mismatchMessage());
        emit clearFields();
        co_return;
    }
    setState(Mode::Change, true);
    QPointer<SecurityKeyViewModel> self(this);
    SecurityKeyBackend& backend = m_backend;
    QString failure;
    QStringList unreadable;
    try {
        unreadable = co_await backend.changeSecurityKey(std::move(oldKey), std::move(newKey));
    } catch (const std::exception& error) {
        failure = textOf(error);
    }
    if (!self)
        co_return;
    // Clears the fields after success and failure alike.
    emit clearFields();
    if (!failure.isEmpty()) {
        logLine(kSource, QStringLiteral("changing the security key failed: ") + failure);
        setState(Mode::Change, false, failure);
        co_return;
    }
    // The change is done, so a later retry() runs the ordinary prompt.
    m_changeRequested = false;
    if (!unreadable.isEmpty())
        logLine(kSource, QStringLiteral("the security key was changed; %1 file(s) stay unreadable").arg(unreadable.size()));
    // Files that stay unreadable do not undo the change: with two such URLs the log gives the
    // count 2, the snack bar text is made from the list, and the prompt still unlocks.
    m_messages.showSnackBar(pod::key_texts::keyChanged(unreadable));
    finish();
}

} // namespace corvane
