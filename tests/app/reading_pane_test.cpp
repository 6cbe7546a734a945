/*
 * Drives the reading pane's view model with hand-made inputs and checks what it shows: the actions
 * on offer, position, header lines, attachment chips and the body page. A test builds a message,
 * wraps it with callbacks that log their names, hands both to setInputs and reads the pane back.
 * The body takes another way: the pane publishes it in a page store and exposes its URL, so tests
 * look the page up there and ask the store which requests it lets through. The last two tests need
 * no pane and check the store's request rules and the sender avatar directly.
 */
#include "app/reading/message_body_pages.h"
#include "app/reading/reading_pane_view_model.h"
#include "app/reading/sender_avatar.h"
#include "app/services/link_launcher.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct Snacks final : MessageArea {
    QStringList shown;
    void showSnackBar(const QString& text) override { shown << text; }
};

// Built in local time, so the wall-clock texts expected from the header match these same numbers
// in whatever time zone the test runs.
DateTime local(int day, int hour, int minute)
{
    return DateTime::fromQDateTime(QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::LocalTime));
}

// Two calls with the same id give equal records; the star test relies on that to hand the pane
// "the same record again".
Message message(QString id = QStringLiteral("m1"))
{
    Message m;
    m.id = std::move(id);
    m.from = QStringLiteral("Ann Lee <ann@example.org>");
    m.to = { QStringLiteral("Bob <bob@example.org>"), QStringLiteral("carol@example.org") };
    m.subject = QStringLiteral("Lunch on Friday?");
    m.body = QStringLiteral("Shall we *meet*?");
    m.date = local(5, 9, 5);
    return m;
}

// Order is kept, so comparing the result checks the order of the actions as well as their
// presence.
QStringList ids(const QVariantList& actions)
{
    QStringList result;
    for (const QVariant& action : actions)
        result << action.toMap().value(QStringLiteral("id")).toString();
    return result;
}

// Members are built in the order they are declared: snacks, pages and now have to stand before
// pane, which is constructed from them, and they outlive it on destruction.
class ReadingPane : public ::testing::Test {
protected:
    Snacks snacks;
    MessageBodyPages pages;
    // Noon on 5 March is the moment the header's ages are counted from.
    DateTime now = local(5, 12, 0);
    QStringList calls;
    // The clock is a function that reads now when called, so a test can move the time after the
    // pane exists.
    ReadingPaneViewModel pane { snacks, &pages, [this] { return now; } };

    // Leaves out onMarkAsSpam, onNotSpam, onNewer and onOlder on purpose: whether they are set
    // decides what the pane offers, so the tests add them case by case.
    ReadingPaneInputs inputs(Message m, int index = 0, int total = 3)
    {
        ReadingPaneInputs in { .message = std::move(m), .index = index, .total = total };
        // The inner function stores the bare pointer it was given. That holds because the callers
        // below pass string literals, which live as long as the program.
        const auto record = [this](const char* name) { return [this, name] { calls << QString::fromLatin1(name); }; };
        in.onClose = record("close");
        in.onReply = record("reply");
        in.onReplyAll = record("replyAll");
        in.onForward = record("forward");
        in.onDelete = record("delete");
        in.onDeleteForever = record("deleteForever");
        in.onRestore = record("restore");
        in.onToggleStar = record("star");
        in.onSaveAttachment = [this](const Attachment& a) { calls << QStringLiteral("save ") + a.filename; };
        return in;
    }

    // Looks the page up by the pane's current URL, so it follows the pane when a new page is
    // published. A URL with no page gives an empty string.
    QString page() const { return QString::fromUtf8(pages.find(pane.bodyUrl()).value_or(BodyPagePart {}).content); }
};

} // namespace

TEST_F(ReadingPane, ActionsFollowTheFolderAndTheGivenInputs)
{
    struct Case {
        bool isTrash, spam, notSpam, starred;
        QStringList expected;
        QString starLabel;
    };
    // Without Trash the five common actions stay and a set spam callback appends one more at the
    // end. In Trash, replying, forwarding and plain deletion give way to restore and
    // deleteForever.
    const Case cases[] = {
        { false, false, false, false, { "star", "reply", "replyAll", "forward", "delete" }, "Add star" },
        { false, true, false, true, { "star", "reply", "replyAll", "forward", "delete", "markAsSpam" }, "Remove star" },
        { false, false, true, false, { "star", "reply", "replyAll", "forward", "delete", "notSpam" }, "Add star" },
        { true, false, false, false, { "star", "restore", "deleteForever" }, "Add star" },
    };
    for (const Case& c : cases) {
        Message m = message();
        m.starred = c.starred;
        ReadingPaneInputs in = inputs(m);
        in.isTrash = c.isTrash;
        if (c.spam)
            in.onMarkAsSpam = [] {};
        if (c.notSpam)
            in.onNotSpam = [] {};
        pane.setInputs(in);
        EXPECT_EQ(ids(pane.actions()), c.expected);
        // The star comes first in all four cases; its label names what pressing it would do, so a
        // starred message reads "Remove star".
        EXPECT_EQ(pane.actions().front().toMap().value("label").toString(), c.starLabel);
    }
    // Keys r/a/f reach only what the pane offers: nothing to reply to in Trash.
    calls.clear();
    // The pane still holds the last case, Trash, with onReply set. The refusal therefore comes
    // from the folder and not from a missing callback, and calls shows that onReply did not run.
    EXPECT_FALSE(pane.act(QStringLiteral("reply")));
    EXPECT_TRUE(pane.act(QStringLiteral("restore")));
    EXPECT_EQ(calls, QStringList { "restore" });
}

TEST_F(ReadingPane, PositionAndNeighbours)
{
    struct Case {
        int index, total;
        bool newer, older;
        const char* text;
    };
    // Indexes count from zero and the text from one: index 1 of 3 reads "2 of 3". An index outside
    // the list, or an empty list, gives a dash and no neighbours.
    const Case cases[] = {
        { 0, 3, false, true, "1 of 3" },
        { 1, 3, true, true, "2 of 3" },
        { 2, 3, true, false, "3 of 3" },
        { -1, 3, false, false, "—" },
        { 3, 3, false, false, "—" },
        { 0, 0, false, false, "—" },
    };
    for (const Case& c : cases) {
        // As the list gives them: newer from the second entry on, older up to the last but one.
        ReadingPaneInputs in = inputs(message(), c.index, c.total);
        if (c.index >= 1 && c.index < c.total)
            in.onNewer = [this] { calls << "newer"; };
        if (c.index >= 0 && c.index < c.total - 1)
            in.onOlder = [this] { calls << "older"; };
        pane.setInputs(in);
        EXPECT_EQ(pane.positionText(), QString::fromUtf8(c.text)) << c.index << "/" << c.total;
        EXPECT_EQ(pane.newerEnabled(), c.newer);
        EXPECT_EQ(pane.olderEnabled(), c.older);
    }
}

TEST_F(ReadingPane, HeaderShowsNamesDateAndTheAgeOfTodaysMessages)
{
    const QStringList to = message().to;
    struct Case {
        DateTime date;
        QStringList to;
        const char* toLine;
        QStringList cc;
        const char* ccLine;
        const char* dateText;
        const char* age;
    };
    // Ages are whole hours rounded down from noon: 09:05 is 2 h 55 min back and reads 2 hours,
    // 11:01 is 59 minutes and reads less than 1 hour. 23:59 the day before is just 12 h 1 min back
    // but gets no age, as the day differs. An address without a display name is shown as it
    // stands.
    const Case cases[] = {
        { local(5, 9, 5), to, "to: Bob, carol@example.org", {}, "", "5 Mar 2026, 09:05", "(2 hours ago)" },
        { local(5, 11, 1), to, "to: Bob, carol@example.org", { "Dan Wu <dan@example.org>", "eve@example.org" },
            "Cc: Dan Wu, eve@example.org", "5 Mar 2026, 11:01", "(less than 1 hour ago)" },
        { local(5, 10, 30), to, "to: Bob, carol@example.org", {}, "", "5 Mar 2026, 10:30", "(1 hour ago)" },
        { local(4, 23, 59), to, "to: Bob, carol@example.org", {}, "", "4 Mar 2026, 23:59", "" },
        // Sent to Bcc only: no "to:" line at all.
        { local(4, 23, 59), {}, "", {}, "", "4 Mar 2026, 23:59", "" },
    };
    for (const Case& c : cases) {
        Message m = message();
        m.date = c.date;
        m.to = c.to;
        m.cc = c.cc;
        pane.setInputs(inputs(m));
        EXPECT_EQ(pane.senderName(), "Ann Lee");
        EXPECT_EQ(pane.toLine(), QString::fromUtf8(c.toLine));
        EXPECT_EQ(pane.ccLine(), QString::fromUtf8(c.ccLine));
        EXPECT_EQ(pane.dateText(), QString::fromUtf8(c.dateText));
        EXPECT_EQ(pane.ageText(), QString::fromUtf8(c.age));
    }
}

TEST_F(ReadingPane, StarFlipsTheCopyAtOnceAndANewRecordReplacesIt)
{
    pane.setInputs(inputs(message()));
    // The callback merely logs here and no new record arrives, so the star seen below can come
    // only from the pane's own copy.
    ASSERT_TRUE(pane.act(QStringLiteral("star")));
    EXPECT_EQ(calls, QStringList { "star" });
    EXPECT_TRUE(pane.message().starred);
    // The same record again (a new position only) keeps the copy.
    pane.setInputs(inputs(message(), 1, 3));
    EXPECT_TRUE(pane.message().starred);
    // A different record (the store said no) replaces it.
    Message unstarred = message();
    // The star is off in this record just as in the one given before, so another field is set to
    // tell the two records apart.
    unstarred.read = false;
    pane.setInputs(inputs(unstarred));
    EXPECT_FALSE(pane.message().starred);
}

TEST_F(ReadingPane, AttachmentChipsCarryNameAndSizeAndSaveThroughTheList)
{
    Message m = message();
    // Sizes are divided by 1024: 1536 bytes read 1.5 KB. The label goes by the size field and not
    // by the content, which is far shorter here.
    m.attachments = { { "report.pdf", "application/pdf", 1536, "AAAA" }, { "a.txt", "text/plain", 12, "aGVsbG8=" },
        { QString::fromUtf8("invoice\u202Efdp.exe"), "application/octet-stream", 3 * 1024 * 1024, "" } };
    pane.setInputs(inputs(m));
    ASSERT_EQ(pane.attachments().size(), 3);
    EXPECT_EQ(pane.attachments()[0].toMap().value("label").toString(), "report.pdf (1.5 KB)");
    EXPECT_EQ(pane.attachments()[1].toMap().value("label").toString(), "a.txt (12 B)");
    // A right-to-left override would show "invoiceexe.pdf": the chip shows the name as it is.
    EXPECT_EQ(pane.attachments()[2].toMap().value("label").toString(), "invoicefdp.exe (3.0 MB)");
    pane.saveAttachment(1);
    // There are three attachments, so index 7 is out of range: it must be ignored without a
    // callback, leaving one entry in calls.
    pane.saveAttachment(7);
    EXPECT_EQ(calls, QStringList { "save a.txt" });
}

TEST_F(ReadingPane, RemoteContentStaysBlockedUntilAllowedForThatMessage)
{
    Message html = message(QStringLiteral("html-1"));
    html.contentType = QStringLiteral("text/html");
    // One image of each kind: a remote one, one that points at an attachment, and one carried
    // inline. The cid: reference has "@01D9" after the attachment's file name and must still find
    // it.
    html.body = QStringLiteral("<p>Hi<img src=\"https://tracker.example/p.gif\" width=1 height=1>"
                               "<img src=\"cid:logo.png@01D9\"><img src=\"data:image/png;base64,iVBORw0KGgo=\"></p>");
    html.attachments = { { "logo.png", "image/png", 4, QString::fromLatin1(QByteArray("\x89PNG").toBase64()) } };
    pane.setInputs(inputs(html));

    // Kept because showRemoteContent publishes the body under a new URL; the old one is needed to
    // check that its page is gone.
    const QUrl first = pane.bodyUrl();
    const QUrl remote(QStringLiteral("https://tracker.example/p.gif"));
    EXPECT_TRUE(pane.remoteContentBlocked());
    EXPECT_FALSE(page().contains(u"tracker.example"));
    EXPECT_TRUE(page().contains(u"data:image/png"));
    EXPECT_FALSE(pages.allows(remote, first, false));
    // The cid: image is served beside the page, from the attachment's bytes.
    const QUrl part = MessageBodyPages::partUrl(first, 0);
    EXPECT_TRUE(page().contains(part.toString()));
    EXPECT_TRUE(pages.allows(part, first, false));
    // Attachment content is held as base64 text, so the part has to be decoded before it is
    // served: the four raw bytes must come back.
    EXPECT_EQ(pages.find(part)->content, QByteArray("\x89PNG"));

    pane.showRemoteContent();
    EXPECT_FALSE(pane.remoteContentBlocked());
    EXPECT_TRUE(page().contains(u"https://tracker.example/p.gif"));
    EXPECT_TRUE(pages.allows(remote, pane.bodyUrl(), false));
    EXPECT_FALSE(pages.find(first)) << "the page shown before is retired";

    // Another message is blocked again; coming back, the choice for the first one holds.
    Message other = html;
    // Everything but the id is the same, which shows that the permission belongs to one message id
    // and not to the sender or the body.
    other.id = QStringLiteral("html-2");
    pane.setInputs(inputs(other));
    EXPECT_TRUE(pane.remoteContentBlocked());
    EXPECT_FALSE(pages.allows(remote, pane.bodyUrl(), false));
    pane.setInputs(inputs(html));
    EXPECT_FALSE(pane.remoteContentBlocked());
    pane.clear();
    EXPECT_TRUE(pane.bodyUrl().isEmpty());
}

TEST_F(ReadingPane, PlainTextBodiesRenderAsMarkdownWithNothingThatLoads)
{
    Message m = message();
    m.body = QStringLiteral("Shall we *meet*?\n\n- one\n- two\n\n![x](https://tracker.example/p.gif) [site](https://example.org)");
    pane.setInputs(inputs(m));
    const QString shown = page();
    EXPECT_TRUE(shown.contains(u"<em>meet</em>"));
    EXPECT_TRUE(shown.contains(u"<li>one</li>"));
    EXPECT_TRUE(shown.contains(u"href=\"https://example.org\""));
    EXPECT_FALSE(shown.contains(u"<img"));
    // The image is dropped while rendering, so no remote content is left to block and the user is
    // not asked about any.
    EXPECT_FALSE(pane.remoteContentBlocked());
}

TEST(MessageBodyRequests, OnlyThePageItsPartsAndAllowedRemoteContentLoad)
{
    MessageBodyPages pages;
    const QUrl blocked = MessageBodyPages::newPageUrl();
    const QUrl allowed = MessageBodyPages::newPageUrl();
    // This page has remote content off and one part, at index 0; the next has remote content on
    // and no parts.
    pages.publish(blocked, "<p>a</p>", false, { { "image/png", "x" } });
    pages.publish(allowed, "<p>b</p>", true);
    // page is the page that makes the request, left empty when the view itself opens a URL;
    // navigation tells such an opening from a load inside a page.
    struct Case {
        QString url;
        QUrl page;
        bool navigation;
        bool allows;
    };
    // A part loads just for the page it was published with and within its range, so index 1 of one
    // part is refused. Allowing remote content opens http and https alone: local files, ftp,
    // websockets and blobs stay shut.
    const Case cases[] = {
        { blocked.toString(), {}, true, true },
        { MessageBodyPages::newPageUrl().toString(), {}, true, false },       // never published
        { MessageBodyPages::partUrl(blocked, 0).toString(), blocked, false, true },
        { MessageBodyPages::partUrl(blocked, 1).toString(), blocked, false, false },
        { MessageBodyPages::partUrl(blocked, 0).toString(), allowed, false, false },  // another page's part
        { "data:image/png;base64,iVBORw0KGgo=", blocked, false, true },
        { "https://img.example/a.png", blocked, false, false },
        { "https://img.example/a.png", allowed, false, true },
        { "http://img.example/a.png", allowed, false, true },
        { "https://example.org/", allowed, true, false },                   // links never navigate the view
        { "file:///etc/passwd", allowed, false, false },
        { "file://server/share/a.png", allowed, false, false },             // UNC
        { "ftp://example.org/a.png", allowed, false, false },
        { "ws://example.org/", allowed, false, false },
        { "blob:corvane-body:/x", allowed, false, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pages.allows(QUrl(c.url), c.page, c.navigation), c.allows) << c.url.toStdString();
}

TEST(SenderAvatar, InitialsAndColour)
{
    struct Case {
        const char* address;
        const char* initials;
    };
    // Initials come from the first two words of the display name, not the first and last: "ann
    // marie lee" gives AM. Extra spaces are skipped, one word gives one letter and a blank address
    // gives a question mark.
    const Case cases[] = {
        { "Ann Lee <ann@example.org>", "AL" },
        { "  ann  marie   lee <a@x.org>", "AM" },
        { "Zoë <z@x.org>", "Z" },
        { "   ", "?" },
        { "", "?" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(_initials(QString::fromUtf8(c.address)), QString::fromUtf8(c.initials)) << c.address;
    // Code units of "ab" sum to 195: entry 5, blue; the same text always gets the same colour.
    EXPECT_EQ(avatarColor(QStringLiteral("ab")), QColor(0xFF2196F3));
    EXPECT_EQ(avatarColor(QStringLiteral("Ann <a@x.org>")), avatarColor(QStringLiteral("Ann <a@x.org>")));
}
