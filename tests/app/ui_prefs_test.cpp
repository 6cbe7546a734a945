/*
 * Exercises loading and saving the selected page and the density setting through a preference
 * store that can be told to fail. The fixture installs that store and a log printer before each
 * test and replaces both afterwards. The two values outlive a test, so SetUp also resets them.
 * Store failures are expected in the log, not as exceptions.
 */
#include "app/services/ui_prefs.h"

#include "base/log.h"
#include "base/preference_store.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane;
using corvane::test::runTask;

namespace {

// A store whose reads and writes can be made to fail, counting writes.
class FlakyStore final : public PreferenceStore {
public:
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;
    // Holds the real values; reading it directly bypasses failReads.
    std::unique_ptr<PreferenceStore> inner = makeMemoryPreferenceStore();

    std::optional<QVariant> value(const QString& key) override
    {
        if (failReads)
            throw std::runtime_error("disk on fire");
        return inner->value(key);
    }
    void setValue(const QString& key, const QVariant& value) override
    {
        // Counted before the failure, so a refused write counts too.
        ++writes;
        if (failWrites)
            throw std::runtime_error("read-only");
        inner->setValue(key, value);
    }
    void remove(const QString& key) override { inner->remove(key); }
};

class UiPrefs : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto flaky = std::make_unique<FlakyStore>();
        // Taken before the move, which hands ownership to the preference store; not to be used
        // once TearDown has replaced it.
        store = flaky.get();
        setPreferenceStore(std::move(flaky));
        selectedPageId().set(QStringLiteral("inbox"));
        compactDensity().set(false);
        previousPrinter = setDebugPrint([this](const QString& line, std::optional<int>) { logs << line; });
    }
    void TearDown() override
    {
        setDebugPrint(previousPrinter);
        setPreferenceStore(makeMemoryPreferenceStore());
    }
    FlakyStore* store = nullptr;
    QStringList logs;
    LogPrinter previousPrinter;
};

} // namespace

TEST_F(UiPrefs, DefaultsWhenNothingStored)
{
    // Start from non-default values, so the loads have to bring the defaults back for the test to
    // pass.
    selectedPageId().set(QStringLiteral("spam"));
    compactDensity().set(true);
    runTask(loadSelectedPage());
    runTask(loadCompactDensityPreference());
    EXPECT_EQ(selectedPageId().value(), QStringLiteral("inbox"));
    EXPECT_FALSE(compactDensity().value());
}

TEST_F(UiPrefs, StoredValuesLoadBack)
{
    runTask(setSelectedPage(QStringLiteral("trash")));
    runTask(setCompactDensity(true));
    // Changes only the values in memory, so "trash" and true can come back only from the store.
    selectedPageId().set(QStringLiteral("inbox"));
    compactDensity().set(false);
    runTask(loadSelectedPage());
    runTask(loadCompactDensityPreference());
    EXPECT_EQ(selectedPageId().value(), QStringLiteral("trash"));
    EXPECT_TRUE(compactDensity().value());
    EXPECT_EQ(store->inner->value(QStringLiteral("corvane.selectedPage"))->toString(), QStringLiteral("trash"));
}

TEST_F(UiPrefs, SelectingTheSamePageNeitherNotifiesNorWrites)
{
    int notified = 0;
    const auto id = selectedPageId().addListener([&] { ++notified; });
    runTask(setSelectedPage(QStringLiteral("inbox")));
    // The listener refers to the local counter, so it is removed before that goes out of scope.
    selectedPageId().removeListener(id);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(store->writes, 0);
}

TEST_F(UiPrefs, FailuresAreLoggedAndTheValueStays)
{
    store->failWrites = true;
    runTask(setSelectedPage(QStringLiteral("sent")));
    runTask(setCompactDensity(true));
    EXPECT_EQ(selectedPageId().value(), QStringLiteral("sent"));
    EXPECT_TRUE(compactDensity().value());
    store->failReads = true;
    runTask(loadSelectedPage());
    runTask(loadCompactDensityPreference());
    // A failed load keeps "sent" and does not fall back to "inbox".
    EXPECT_EQ(selectedPageId().value(), QStringLiteral("sent"));
    // Two failed writes and two failed loads, logged in call order.
    ASSERT_EQ(logs.size(), 4);
    EXPECT_EQ(logs[0], QStringLiteral("ui_prefs: failed to persist selected page: read-only"));
    EXPECT_EQ(logs[1], QStringLiteral("ui_prefs: failed to persist density preference: read-only"));
    EXPECT_EQ(logs[2], QStringLiteral("ui_prefs: failed to load selected page: disk on fire"));
    EXPECT_EQ(logs[3], QStringLiteral("ui_prefs: failed to load density preference: disk on fire"));
}
