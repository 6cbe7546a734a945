/*
 * Runs the security key prompt's model against an in-memory fake of a Pod's keys and checks the
 * mode, message, signals and stored keys that result. A test sets up the fake, builds the model on
 * it and on a message recorder, then calls start(), which picks the mode that later submissions
 * are made in. Refusals travel as exceptions from the fake's coroutines and come out as the
 * model's message. The model works on the test's own fake, so a test can read from it what the
 * model did and alter it between steps.
 */
#include "app/keys/security_key_view_model.h"

#include "app/keys/security_key_backend.h"
#include "app/services/link_launcher.h"
#include "base/log.h"
#include "support/async.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace corvane;
using corvane::test::runTask;

namespace {

// Keeps each message in order, so a test can check both the text and that nothing else was shown.
// Tests declare it before the model, which makes it outlive the model.
struct Snacks final : MessageArea {
    QStringList shown;
    void showSnackBar(const QString& text) override { shown << text; }
};

// A Pod's keys as the key manager sees them: whether the Pod has a master key file, the
// key that verifies against it, and the key cached on the device.
class FakePodKeys final : public SecurityKeyBackend {
public:
    std::optional<QString> podKey; // none: the Pod has no keys yet
    std::optional<QString> cachedKey;
    // When set, hasSecurityKey() throws this text. The fake's other methods ignore it.
    std::optional<QString> podUnreachable;
    QStringList initialisedWith;
    QStringList unreadableAfterChange; // files whose keys the old key did not open
    // Calls to setSecurityKey(), refused ones included; changeSecurityKey() does not count here.
    int verifications = 0;

    QCoro::Task<bool> hasSecurityKey() override
    {
        if (podUnreachable)
            throw std::runtime_error(podUnreachable->toStdString());
        // Both optionals are tested before they are dereferenced, as reading an empty one is
        // undefined. A cached key that differs from the Pod's counts as no key.
        co_return cachedKey&& podKey&&* cachedKey == *podKey;
    }
    QCoro::Task<bool> podHasKeys() override { co_return podKey.has_value(); }
    QCoro::Task<void> initialisePodKeys(QString key) override
    {
        initialisedWith << key;
        podKey = key;
        cachedKey = key;
        // Without a co_return the body would be an ordinary function that ends without returning
        // its task.
        co_return;
    }
    QCoro::Task<void> setSecurityKey(QString key) override
    {
        // Counted before the check, so a wrong key raises it too. A refusal leaves cachedKey as it
        // was.
        ++verifications;
        if (!podKey || key != *podKey)
            throw std::runtime_error("Unable to verify the security key!");
        cachedKey = key;
        co_return;
    }
    QCoro::Task<QStringList> changeSecurityKey(QString oldKey, QString newKey) override
    {
        // Checked before anything is assigned, so a wrong old key leaves both keys unchanged.
        // Files that stay unreadable do not make the change fail; they are only returned.
        if (!podKey || oldKey != *podKey)
            throw std::runtime_error("Unable to verify the security key!");
        podKey = newKey;
        cachedKey = newKey;
        co_return unreadableAfterChange;
    }
    QCoro::Task<void> forgetSecurityKey() override
    {
        // Only the device's copy goes; podKey stays, so podHasKeys() still answers true.
        cachedKey.reset();
        co_return;
    }
};

// Collects every log line written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The printer captures this, so it must be gone before lines is: the destructor's body
        // puts the previous one back, and members are destroyed only after that.
        m_previous = setDebugPrint([this](const QString& line, std::optional<int>) { lines << line; });
    }
    ~LogCapture() { setDebugPrint(m_previous); }
    QStringList lines;

private:
    LogPrinter m_previous;
};

using Mode = SecurityKeyViewModel::Mode;

} // namespace

TEST(SecurityKeyPrompt, FirstUseOfAPodNeedsTheSameKeyTwice)
{
    FakePodKeys pod;
    Snacks snacks;
    SecurityKeyViewModel model(pod, snacks);
    QSignalSpy unlocked(&model, &SecurityKeyViewModel::unlocked);
    runTask(model.start());
    ASSERT_EQ(model.mode(), Mode::Choose);

    struct Attempt {
        const char* key;
        const char* repeated;
        QString message;
    };
    // An empty key is reported ahead of a mismatch: "" with "horse battery" gets the empty-key
    // message. The third row differs only in the case of its last letter, so the comparison has to
    // be case-sensitive.
    const Attempt refused[] = {
        { "", "", SecurityKeyViewModel::emptyKeyMessage() },
        { "", "horse battery", SecurityKeyViewModel::emptyKeyMessage() },
        { "horse battery", "horse batterY", SecurityKeyViewModel::mismatchMessage() },
        { "horse battery", "", SecurityKeyViewModel::mismatchMessage() },
    };
    for (const Attempt& attempt : refused) {
        runTask(model.submit(QString::fromUtf8(attempt.key), QString::fromUtf8(attempt.repeated)));
        EXPECT_EQ(model.mode(), Mode::Choose) << attempt.key << "/" << attempt.repeated;
        EXPECT_EQ(model.message(), attempt.message);
    }
    EXPECT_TRUE(pod.initialisedWith.isEmpty());
    EXPECT_EQ(unlocked.count(), 0);

    runTask(model.submit(QStringLiteral("horse battery"), QStringLiteral("horse battery")));
    EXPECT_EQ(pod.initialisedWith, QStringList { QStringLiteral("horse battery") });
    EXPECT_EQ(model.mode(), Mode::Unlocked);
    EXPECT_EQ(unlocked.count(), 1);
}

TEST(SecurityKeyPrompt, WrongKeyIsRefusedAndAskedForAgain)
{
    FakePodKeys pod;
    pod.podKey = QStringLiteral("correct horse");
    Snacks snacks;
    SecurityKeyViewModel model(pod, snacks);
    QSignalSpy unlocked(&model, &SecurityKeyViewModel::unlocked);
    QSignalSpy cleared(&model, &SecurityKeyViewModel::clearFields);
    runTask(model.start());
    ASSERT_EQ(model.mode(), Mode::Enter);

    // No repeat is needed in Enter mode. The fake's exception text becomes the message, and the
    // fields are cleared once.
    runTask(model.submit(QStringLiteral("wrong horse"), {}));
    EXPECT_EQ(model.mode(), Mode::Enter);
    EXPECT_EQ(model.message(), QStringLiteral("Unable to verify the security key!"));
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(unlocked.count(), 0);

    runTask(model.submit(QString(), {}));
    EXPECT_EQ(model.message(), SecurityKeyViewModel::emptyKeyMessage());
    EXPECT_EQ(pod.verifications, 1) << "an empty key is not sent to the key manager";

    runTask(model.submit(QStringLiteral("correct horse"), {}));
    EXPECT_EQ(model.mode(), Mode::Unlocked);
    EXPECT_EQ(unlocked.count(), 1);
    EXPECT_TRUE(pod.initialisedWith.isEmpty()) << "a Pod with keys is never initialised again";
}

TEST(SecurityKeyPrompt, KeyCachedOnTheDeviceSkipsThePrompt)
{
    FakePodKeys pod;
    pod.podKey = QStringLiteral("k");
    pod.cachedKey = QStringLiteral("k");
    Snacks snacks;
    SecurityKeyViewModel model(pod, snacks);
    QSignalSpy unlocked(&model, &SecurityKeyViewModel::unlocked);
    // The cached key equals the Pod's, so start() unlocks by itself, without calling
    // setSecurityKey().
    runTask(model.start());
    EXPECT_EQ(unlocked.count(), 1);
    EXPECT_EQ(pod.verifications, 0);
}

TEST(SecurityKeyPrompt, UnreachablePodCanBeRetried)
{
    FakePodKeys pod;
    pod.podKey = QStringLiteral("k");
    pod.podUnreachable = QStringLiteral("Unknown error.");
    Snacks snacks;
    SecurityKeyViewModel model(pod, snacks);
    runTask(model.start());
    EXPECT_EQ(model.mode(), Mode::Failed);
    EXPECT_EQ(model.message(), QStringLiteral("Unknown error."));

    pod.podUnreachable.reset();
    // retry() is not run through runTask(), yet the mode is read right after it; this works
    // because the fake's coroutines never suspend.
    model.retry();
    EXPECT_EQ(model.mode(), Mode::Enter);
    EXPECT_TRUE(model.message().isEmpty());
}

TEST(SecurityKeyPrompt, ChangingTheKeyChecksTheOldOneAndTheRepeat)
{
    FakePodKeys pod;
    pod.podKey = QStringLiteral("old key");
    Snacks snacks;
    SecurityKeyViewModel model(pod, snacks);
    QSignalSpy unlocked(&model, &SecurityKeyViewModel::unlocked);
    runTask(model.start(true));
    ASSERT_EQ(model.mode(), Mode::Change);

    runTask(model.submitChange(QStringLiteral("old key"), QStringLiteral("new key"), QStringLiteral("new kez")));
    EXPECT_EQ(model.message(), SecurityKeyViewModel::mismatchMessage());
    // The repeat matches here, so the request gets as far as the fake, which refuses the old key
    // and keeps podKey.
    runTask(model.submitChange(QStringLiteral("guess"), QStringLiteral("new key"), QStringLiteral("new key")));
    EXPECT_EQ(model.message(), QStringLiteral("Unable to verify the security key!"));
    EXPECT_EQ(pod.podKey, QStringLiteral("old key"));
    EXPECT_EQ(unlocked.count(), 0);

    runTask(model.submitChange(QStringLiteral("old key"), QStringLiteral("new key"), QStringLiteral("new key")));
    EXPECT_EQ(pod.podKey, QStringLiteral("new key"));
    EXPECT_EQ(unlocked.count(), 1);
    EXPECT_EQ(snacks.shown, QStringList { QStringLiteral("Your security key was changed.") });
}

// Files whose keys the old key did not open either cannot be opened after the change: the
// user is told which, not only the log.
TEST(SecurityKeyPrompt, AChangeSaysWhichFilesStayUnreadable)
{
    FakePodKeys pod;
    pod.podKey = QStringLiteral("old key");
    // Seven files are two more than the five the message names, hence "and 2 more" at its end.
    for (int i = 1; i <= 7; ++i)
        pod.unreadableAfterChange << QStringLiteral("https://pod.example/alice/corvane/data/sent/%1.ttl").arg(i);
    Snacks snacks;
    SecurityKeyViewModel model(pod, snacks);
    runTask(model.start(true));
    runTask(model.submitChange(QStringLiteral("old key"), QStringLiteral("new key"), QStringLiteral("new key")));
    ASSERT_EQ(snacks.shown.size(), 1);
    EXPECT_EQ(snacks.shown.first(),
        QStringLiteral("Your security key was changed, but 7 encrypted file(s) could not be opened with the old key "
                       "either and cannot be opened now: https://pod.example/alice/corvane/data/sent/1.ttl, "
                       "https://pod.example/alice/corvane/data/sent/2.ttl, https://pod.example/alice/corvane/data/sent/3.ttl, "
                       "https://pod.example/alice/corvane/data/sent/4.ttl, https://pod.example/alice/corvane/data/sent/5.ttl "
                       "and 2 more"));
}

// A Pod without keys has no key to change: asking to change it leads to choosing one.
TEST(SecurityKeyPrompt, ChangeOnAPodWithoutKeysChoosesOne)
{
    FakePodKeys pod;
    Snacks snacks;
    SecurityKeyViewModel model(pod, snacks);
    QSignalSpy unlocked(&model, &SecurityKeyViewModel::unlocked);
    runTask(model.start(true));
    ASSERT_EQ(model.mode(), Mode::Choose);
    runTask(model.submit(QStringLiteral("first key"), QStringLiteral("first key")));
    EXPECT_EQ(pod.podKey, QStringLiteral("first key"));
    EXPECT_EQ(unlocked.count(), 1);
}

TEST(SecurityKeyPrompt, KeysNeverReachTheLog)
{
    // Declared outside both blocks so that it also catches lines written while the models are
    // destroyed.
    LogCapture log;
    const QString secret = QStringLiteral("s3cret-Sauce-42");
    {
        FakePodKeys pod;
        Snacks snacks;
        SecurityKeyViewModel model(pod, snacks);
        runTask(model.start());
        runTask(model.submit(secret, secret + u'x'));
        runTask(model.submit(secret, secret));
    }
    {
        FakePodKeys pod;
        pod.podKey = QStringLiteral("other");
        Snacks snacks;
        SecurityKeyViewModel model(pod, snacks);
        runTask(model.start());
        runTask(model.submit(secret, {}));
    }
    // With no lines captured the loop below would pass without checking anything.
    ASSERT_FALSE(log.lines.isEmpty()) << "the refused key should have been logged as a failure";
    // Looking for a fragment also catches a shortened key, and the mismatched repeat, which is the
    // secret with an x added.
    for (const QString& line : log.lines)
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
}

// A key offered without a person is submitted by the prompt once, whatever the Pod asks
// for; a refused one leaves the prompt to the user and is not tried again.
TEST(SecurityKeyPrompt, OfferedKeyIsSubmittedOnce)
{
    struct Case {
        const char* name;
        std::optional<QString> podKey;
        Mode expected;
        QStringList initialised;
        int verifications;
    };
    const QString offered = QStringLiteral("offered key");
    // The refused key still counts one verification, while a Pod without keys is initialised and
    // verifies nothing.
    const Case cases[] = {
        { "pod with that key", offered, Mode::Unlocked, {}, 1 },
        { "pod without keys", std::nullopt, Mode::Unlocked, { offered }, 0 },
        { "pod with another key", QStringLiteral("other key"), Mode::Enter, {}, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePodKeys pod;
        pod.podKey = c.podKey;
        Snacks snacks;
        SecurityKeyViewModel model(pod, snacks);
        model.offerKeyOnce(offered);
        runTask(model.start());
        EXPECT_EQ(model.mode(), c.expected);
        EXPECT_EQ(pod.initialisedWith, c.initialised);
        EXPECT_EQ(pod.verifications, c.verifications);

        // The third case is the telling one: its key was refused and never cached, so a second
        // submission would raise verifications from 1 to 2.
        runTask(model.start());
        EXPECT_EQ(pod.verifications, c.verifications) << "the offered key is used once";
    }
}
