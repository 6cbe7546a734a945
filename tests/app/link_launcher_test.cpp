/*
 * Checks what opening a link from a help text does: the scheme decides whether the address reaches
 * the platform launcher, and a refused or failed link ends in one snack bar message. The fixture
 * installs a fake launcher for the process and records launches and messages.
 */
#include "app/services/link_launcher.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane;
using corvane::test::runTask;

namespace {

struct Snacks final : MessageArea {
    QStringList shown;
    void showSnackBar(const QString& text) override { shown << text; }
};

// The address is recorded before the outcome is applied, so a refused or throwing launch still
// counts as launched.
struct FakeLauncher final : UrlLauncher {
    enum class Outcome { Opened, Refused, Throws } outcome = Outcome::Opened;
    QList<QUrl> launched;
    bool launch(const QUrl& url) override
    {
        launched << url;
        if (outcome == Outcome::Throws)
            throw std::runtime_error("no handler");
        return outcome == Outcome::Opened;
    }
};

class LinkOpening : public ::testing::Test {
protected:
    // The launcher is installed by address and is a member of the fixture, so TearDown has to
    // remove it before the fixture dies.
    void SetUp() override { setUrlLauncher(&launcher); }
    void TearDown() override { setUrlLauncher(nullptr); }
    FakeLauncher launcher;
    Snacks snacks;
};

} // namespace

TEST_F(LinkOpening, SchemesDecideWhatHappens)
{
    struct Case {
        const char* url;
        bool launched;
        const char* snack;  // nullptr: no snack bar
    };
    // The uppercase MAILTO shows that schemes match in any case, and an empty link does nothing
    // silently. The http address with a space has an accepted scheme but is not a valid URL, so it
    // gets the "could not open" message without a launch.
    const Case cases[] = {
        {"https://example.org/help", true, nullptr},
        {"http://example.org", true, nullptr},
        {"MAILTO:someone@example.org", true, nullptr},
        {"", false, nullptr},
        {"file:///etc/passwd", false, "Refusing to open a file link."},
        {"javascript:alert(1)", false, "Refusing to open a javascript link."},
        {"relative/page.html", false, "Refusing to open a scheme-less link."},
        {"http://exa mple.org/", false, "Could not open link: http://exa mple.org/"},
    };
    for (const Case& c : cases) {
        launcher.launched.clear();
        snacks.shown.clear();
        runTask(openMarkdownLink(snacks, QString::fromUtf8(c.url)));
        EXPECT_EQ(!launcher.launched.isEmpty(), c.launched) << c.url;
        if (c.snack)
            EXPECT_EQ(snacks.shown, QStringList{QString::fromUtf8(c.snack)}) << c.url;
        else
            EXPECT_TRUE(snacks.shown.isEmpty()) << c.url;
    }
}

TEST_F(LinkOpening, PlatformFailuresShowTheLink)
{
    // A launcher that returns false and one that throws must look the same to the user; the
    // exception may not escape the task.
    for (auto outcome : {FakeLauncher::Outcome::Refused, FakeLauncher::Outcome::Throws}) {
        launcher.outcome = outcome;
        snacks.shown.clear();
        runTask(openMarkdownLink(snacks, QStringLiteral("https://example.org/x")));
        EXPECT_EQ(snacks.shown, QStringList{QStringLiteral("Could not open link: https://example.org/x")});
    }
}
