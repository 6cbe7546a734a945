/*
 * Turns the open message and the message list's callbacks into texts, action lists and a body page
 * for QML. New inputs refresh the pane's own message copy; when the body differs, a new page is
 * built, published to the page store and announced by its address. User actions go back out
 * through the callbacks of the current inputs. The body has its own change signal, so new flags or
 * callbacks alone do not reload the web view. A pane has at most one page published at a time.
 */
#include "app/reading/reading_pane_view_model.h"

#include "app/reading/attachment_saver.h"
#include "app/reading/message_body_pages.h"
#include "app/services/link_launcher.h"
#include "app/shell/owned_tasks.h"
#include "mail/html/html_body.h"
#include "model/display.h"

namespace corvane {

namespace {

QVariantMap action(const QString& id, const QString& label, const QString& icon, bool checked = false)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("label"), label }, { QStringLiteral("icon"), icon },
        { QStringLiteral("checked"), checked } };
}

// Read and star state are not compared, so a change of those alone keeps the published page.
bool sameBody(const Message& a, const Message& b)
{
    return a.id == b.id && a.body == b.body && a.contentType == b.contentType && a.attachments == b.attachments;
}

bool isHtml(const Message& message)
{
    return message.contentType.trimmed().compare(u"text/html", Qt::CaseInsensitive) == 0;
}

/// The Markdown page: the renderer's HTML (nothing in it loads by itself) with a margin.
QString markdownPage(const QString& text)
{
    return QStringLiteral("<style>body { margin: 16px; font-family: sans-serif; line-height: 1.4; }</style>")
        + renderMarkdownToHtml(text);
}

} // namespace

// `links` and the page store are kept as references and must outlive the pane. Null `pages`
// selects the process-wide store, and an empty `now` the local clock.
ReadingPaneViewModel::ReadingPaneViewModel(MessageArea& links, MessageBodyPages* pages, std::function<DateTime()> now,
    QObject* parent)
    : QObject(parent)
    , m_links(links)
    , m_pages(pages ? *pages : messageBodyPages())
    , m_now(now ? std::move(now) : [] { return DateTime::currentLocal(); })
    , m_tasks(std::make_unique<OwnedTasks>(QStringLiteral("ReadingPane")))
{
}

ReadingPaneViewModel::~ReadingPaneViewModel()
{
    retireBody();
}

void ReadingPaneViewModel::setInputs(ReadingPaneInputs inputs)
{
    // The incoming record is compared with the last one received, not with the pane's copy, whose
    // star act() may already have flipped. Receiving the same old record again therefore does not
    // undo the flip. Both comparisons must run before the members are overwritten below.
    const bool newRecord = !m_hasMessage || !(inputs.message == m_inputs.message);
    const bool newBody = !m_hasMessage || !sameBody(inputs.message, m_message);
    if (newRecord)
        m_message = inputs.message;
    m_inputs = std::move(inputs);
    m_hasMessage = true;
    if (newBody)
        showBody();
    emit changed();
}

// The ids in m_remoteAllowed are kept, so a message allowed earlier opens with remote content even
// after a clear.
void ReadingPaneViewModel::clear()
{
    m_inputs = {};
    m_message = {};
    m_hasMessage = false;
    retireBody();
    emit bodyChanged();
    emit changed();
}

QString ReadingPaneViewModel::senderName() const
{
    return displayName(m_message.from);
}

QString ReadingPaneViewModel::toLine() const
{
    // Mail sent to Bcc only names nobody here: no line rather than "to: " alone.
    return m_message.to.isEmpty() ? QString() : QStringLiteral("to: ") + displayNameList(m_message.to);
}

QString ReadingPaneViewModel::ccLine() const
{
    return m_message.cc.isEmpty() ? QString() : QStringLiteral("Cc: ") + displayNameList(m_message.cc);
}

QString ReadingPaneViewModel::dateText() const
{
    return m_hasMessage ? formatMessageDateDetailed(m_message.date, m_now()).absolute : QString();
}

QString ReadingPaneViewModel::ageText() const
{
    if (!m_hasMessage)
        return {};
    const auto relative = formatMessageDateDetailed(m_message.date, m_now()).relative;
    return relative ? QStringLiteral("(%1)").arg(*relative) : QString();
}

QString ReadingPaneViewModel::positionText() const
{
    const int index = m_inputs.index;
    const int total = m_inputs.total;
    // Index 0 with a total of 12 gives "1 of 12"; index -1, or index 12 with that total, gives the
    // dash.
    if (total >= 1 && index >= 0 && index <= total - 1)
        return QStringLiteral("%1 of %2").arg(index + 1).arg(total);
    return QStringLiteral("—");
}

QVariantList ReadingPaneViewModel::actions() const
{
    QVariantList result;
    if (!m_hasMessage)
        return result;
    result.append(m_message.starred ? action(QStringLiteral("star"), QStringLiteral("Remove star"), QStringLiteral("star"), true)
                                    : action(QStringLiteral("star"), QStringLiteral("Add star"), QStringLiteral("star_border")));
    if (m_inputs.isTrash) {
        result.append(action(QStringLiteral("restore"), QStringLiteral("Restore"), QStringLiteral("restore")));
        result.append(action(QStringLiteral("deleteForever"), QStringLiteral("Delete forever"), QStringLiteral("delete_forever")));
    } else {
        result.append(action(QStringLiteral("reply"), QStringLiteral("Reply"), QStringLiteral("reply")));
        result.append(action(QStringLiteral("replyAll"), QStringLiteral("Reply all"), QStringLiteral("reply_all")));
        result.append(action(QStringLiteral("forward"), QStringLiteral("Forward"), QStringLiteral("forward")));
        result.append(action(QStringLiteral("delete"), QStringLiteral("Delete"), QStringLiteral("delete")));
    }
    if (m_inputs.onMarkAsSpam)
        result.append(action(QStringLiteral("markAsSpam"), QStringLiteral("Mark as spam"), QStringLiteral("report")));
    if (m_inputs.onNotSpam)
        result.append(action(QStringLiteral("notSpam"), QStringLiteral("Not spam"), QStringLiteral("not_spam")));
    return result;
}

QVariantList ReadingPaneViewModel::attachments() const
{
    QVariantList result;
    // Counts in message order; saveAttachment() expects this index back.
    int index = 0;
    for (const Attachment& attachment : m_message.attachments)
        result.append(QVariantMap { { QStringLiteral("label"),
                                        QStringLiteral("%1 (%2)").arg(shownAttachmentName(attachment.filename), formatFileSize(attachment.size)) },
            { QStringLiteral("index"), index++ } });
    return result;
}

QVariantMap ReadingPaneViewModel::labels() const
{
    return {
        { QStringLiteral("back"), QStringLiteral("Back") },
        { QStringLiteral("newer"), QStringLiteral("Newer message") },
        { QStringLiteral("older"), QStringLiteral("Older message") },
        { QStringLiteral("emptyState"), QStringLiteral("Select a message to read") },
        { QStringLiteral("remoteBlocked"),
            QStringLiteral("Remote content was blocked to protect your privacy.") },
        { QStringLiteral("showRemoteContent"), QStringLiteral("Show remote content") },
        { QStringLiteral("attachments"), QStringLiteral("Attachments") },
        { QStringLiteral("body"), QStringLiteral("Message body") },
        { QStringLiteral("saveAttachment"), QStringLiteral("Save attachment") },
    };
}

void ReadingPaneViewModel::close()
{
    if (m_inputs.onClose)
        m_inputs.onClose();
}

void ReadingPaneViewModel::newer()
{
    if (m_inputs.onNewer)
        m_inputs.onNewer();
}

void ReadingPaneViewModel::older()
{
    if (m_inputs.onOlder)
        m_inputs.onOlder();
}

bool ReadingPaneViewModel::act(const QString& id)
{
    // Checking against the current list means that an id such as "restore" outside Trash returns
    // false and runs nothing.
    const QVariantList offered = actions();
    if (std::none_of(offered.begin(), offered.end(),
            [&](const QVariant& entry) { return entry.toMap().value(QStringLiteral("id")) == id; }))
        return false;
    // The callback may replace this pane's inputs; call a copy.
    std::function<void()> callback;
    if (id == u"star") {
        // The pane's copy flips before the list is told. m_inputs.message keeps the old state,
        // which setInputs() needs for its comparison.
        m_message = m_message.withState(m_message.read, !m_message.starred, m_message.sourceFile);
        emit changed();
        callback = m_inputs.onToggleStar;
    } else if (id == u"restore")
        callback = m_inputs.onRestore;
    else if (id == u"deleteForever")
        callback = m_inputs.onDeleteForever;
    else if (id == u"reply")
        callback = m_inputs.onReply;
    else if (id == u"replyAll")
        callback = m_inputs.onReplyAll;
    else if (id == u"forward")
        callback = m_inputs.onForward;
    else if (id == u"delete")
        callback = m_inputs.onDelete;
    else if (id == u"markAsSpam")
        callback = m_inputs.onMarkAsSpam;
    else if (id == u"notSpam")
        callback = m_inputs.onNotSpam;
    // An offered action whose callback is empty still counts as run and returns true.
    if (callback)
        callback();
    return true;
}

void ReadingPaneViewModel::saveAttachment(int index)
{
    if (index < 0 || index >= static_cast<int>(m_message.attachments.size()) || !m_inputs.onSaveAttachment)
        return;
    // Attachment and callback are both copied, because the callback may replace m_inputs and
    // m_message while it runs.
    const Attachment attachment = m_message.attachments[static_cast<size_t>(index)];
    const auto callback = m_inputs.onSaveAttachment;
    callback(attachment);
}

void ReadingPaneViewModel::showRemoteContent()
{
    if (!m_hasMessage || m_remoteAllowed.contains(m_message.id))
        return;
    // The id must be in the set before showBody(), which looks it up to choose the options of the
    // new page. A second call for the same message returns above, so the page is not rebuilt.
    m_remoteAllowed.insert(m_message.id);
    showBody();
}

void ReadingPaneViewModel::openLink(const QUrl& url)
{
    m_tasks->start(QStringLiteral("opening a link"), openMarkdownLink(m_links, url.toString(QUrl::FullyEncoded)));
}

void ReadingPaneViewModel::showBody()
{
    // The old page must be retired while m_bodyUrl still holds its address; once that is
    // overwritten, nothing here could remove the page.
    retireBody();
    const bool remoteAllowed = m_remoteAllowed.contains(m_message.id);
    // Images of the message that cid: addresses name, served beside the page. Only the file
    // name is kept of a part, so a content id matches an image attachment of that name, or
    // of the name before its "@" ("image001.png@01D9...", as many mailers write them).
    std::vector<BodyPagePart> parts;
    // Maps a file name to its index in `parts`, not among the attachments: with a PDF first and
    // "logo.png" second, "logo.png" is part 0. Of several images with one name, the first is
    // served.
    QHash<QString, int> partByName;
    for (const Attachment& attachment : m_message.attachments) {
        if (!attachment.mimeType.startsWith(u"image/", Qt::CaseInsensitive) || attachment.content.isEmpty()
            || partByName.contains(attachment.filename))
            continue;
        partByName.insert(attachment.filename, static_cast<int>(parts.size()));
        // Attachment content is base64 text; the store gets the decoded bytes.
        parts.push_back({ attachment.mimeType.toUtf8(), QByteArray::fromBase64(attachment.content.toLatin1()) });
    }
    // The address is needed before the page exists, because the rewritten HTML embeds part
    // addresses that carry its token.
    const QUrl page = MessageBodyPages::newPageUrl();
    // The resolver borrows `partByName` and `page` by reference, so `options` must not be used
    // after this method returns.
    HtmlBodyOptions options { .allowRemoteContent = remoteAllowed,
        .resolveContentId = [&](const QString& contentId) -> QString {
            auto found = partByName.constFind(contentId);
            if (found == partByName.constEnd())
                found = partByName.constFind(contentId.section(QLatin1Char('@'), 0, 0));
            if (found == partByName.constEnd())
                return {};
            return MessageBodyPages::partUrl(page, *found).toString();
        } };
    // Markdown output takes the same rewriting step as an HTML body, so one remote content setting
    // governs both.
    const RewrittenHtmlBody rewritten
        = rewriteHtmlBody(isHtml(m_message) ? m_message.body : markdownPage(m_message.body), options);
    m_remoteContentBlocked = rewritten.remoteContentBlocked;
    // Publishing comes before bodyChanged: the view may request the address as soon as it learns
    // it, and find() would have nothing to serve.
    m_pages.publish(page, rewritten.html.toUtf8(), remoteAllowed, std::move(parts));
    m_bodyUrl = page;
    emit bodyChanged();
}

// Leaves the store alone when no page is shown. It emits no signal; showBody() and clear() emit
// bodyChanged once their new state is complete.
void ReadingPaneViewModel::retireBody()
{
    if (!m_bodyUrl.isEmpty())
        m_pages.retire(m_bodyUrl);
    m_bodyUrl = QUrl();
    m_remoteContentBlocked = false;
}

} // namespace corvane
