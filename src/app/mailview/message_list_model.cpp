/*
 * Turns messages into display rows and feeds them to a QML view as a list model. messageRow copies
 * a message's fields, and the row functions shape the texts when data asks for them. update brings
 * the shown rows to a wanted list through remove, insert, move and change steps, each announced
 * between begin and end calls or by dataChanged. A timer refreshes the dates after midnight, since
 * their short form depends on m_now.
 */
#include "app/mailview/message_list_model.h"

#include "model/display.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// A row shows one line; the preview is taken from this much of the text.
constexpr qsizetype kRowPreviewChars = 240;

// The result points into `text` and is valid only as long as that string.
QStringView previewPart(const QString& text)
{
    return QStringView(text).left(kRowPreviewChars);
}

} // namespace

bool operator==(const MessageRow& a, const MessageRow& b)
{
    return a.id == b.id && a.subject == b.subject && a.senderAddress == b.senderAddress && a.to == b.to
        && previewPart(a.previewText) == previewPart(b.previewText) && a.date == b.date && a.unread == b.unread
        && a.starred == b.starred && a.attachments == b.attachments && a.selected == b.selected;
}

MessageRow messageRow(const Message& message, const QString& previewText, bool selected)
{
    return MessageRow { message.id, message.subject, message.from, message.to, previewText, message.date,
        !message.read, message.starred, !message.attachments.empty(), selected };
}

QString rowSender(const MessageRow& row)
{
    return displayName(row.senderAddress);
}

QString rowRecipients(const MessageRow& row)
{
    return displayNameList(row.to);
}

QString rowPreview(const MessageRow& row)
{
    // Cut first, then tidied, so a long body costs no more than 240 characters. A text that starts
    // with 240 blanks gives an empty preview, and the compact subtitle is then the sender alone.
    return previewPart(row.previewText).toString().simplified();
}

QString rowSubtitle(const MessageRow& row, bool compact)
{
    const QString sender = rowSender(row);
    const QString other = compact ? rowPreview(row) : rowRecipients(row);
    if (other.isEmpty())
        return sender;
    return sender + (compact ? QStringLiteral(" - ") : QStringLiteral(" → ")) + other;
}

MessageListModel::MessageListModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_now(DateTime::currentLocal())
{
    m_midnight.setSingleShot(true);
    connect(&m_midnight, &QTimer::timeout, this, [this] { setNow(DateTime::currentLocal()); });
    scheduleMidnight();
}

void MessageListModel::scheduleMidnight()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime next = QDateTime(now.date().addDays(1), QTime(0, 0, 1));
    // At 23:59:30 this waits 31,000 ms, to one second past midnight. On a 25-hour day the 24-hour
    // cap can make the timer fire early; setNow then simply schedules the rest. The lower bound
    // keeps the timer from firing again and again without a pause.
    m_midnight.start(static_cast<int>(std::clamp<qint64>(now.msecsTo(next), 1000, 24LL * 3600 * 1000)));
}

void MessageListModel::setNow(const DateTime& now)
{
    m_now = now;
    scheduleMidnight();
    // An empty list has no first or last index to report.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(count() - 1), { DateRole });
}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QString MessageListModel::dateText(const MessageRow& row) const
{
    return formatMessageDate(row.date, m_now);
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const MessageRow& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return row.id;
    case Qt::DisplayRole:
    case SubjectRole:
        return row.subject;
    case SenderRole:
        return rowSender(row);
    case SenderAddressRole:
        return row.senderAddress;
    case SubtitleRole:
        return rowSubtitle(row, false);
    case CompactSubtitleRole:
        return rowSubtitle(row, true);
    case PreviewRole:
        return rowPreview(row);
    case DateRole:
        return dateText(row);
    case UnreadRole:
        return row.unread;
    case StarredRole:
        return row.starred;
    case AttachmentsRole:
        return row.attachments;
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return { { IdRole, "messageId" }, { SubjectRole, "subject" }, { SenderRole, "sender" }, { SenderAddressRole, "senderAddress" },
        { SubtitleRole, "subtitle" }, { CompactSubtitleRole, "compactSubtitle" }, { PreviewRole, "preview" }, { DateRole, "date" }, { UnreadRole, "unread" },
        { StarredRole, "starred" }, { AttachmentsRole, "attachments" }, { SelectedRole, "selected" } };
}

// Shown A B C D and wanted A X D B: C is removed, X is inserted at 1, giving A X B D, then D moves
// from 3 to 2. In the second loop the rows before i already match the wanted ones. Ids must be
// unique within `rows`, because a row is recognised by its id alone.
void MessageListModel::update(std::vector<MessageRow> rows)
{
    const int before = count();
    // One table of the shown rows by id answers both questions below: which shown rows are
    // still wanted, and whether a wanted row is shown already.
    QHash<QString, int> shownAt;
    shownAt.reserve(count());
    for (int i = 0; i < count(); ++i)
        shownAt.insert(m_rows[static_cast<std::size_t>(i)].id, i);
    std::vector<bool> wanted(m_rows.size(), false);
    for (const MessageRow& row : rows) {
        if (const auto at = shownAt.constFind(row.id); at != shownAt.cend())
            wanted[static_cast<std::size_t>(*at)] = true;
    }

    // Rows that went, in runs from the bottom up (positions below a run do not move).
    for (int end = count() - 1; end >= 0;) {
        if (wanted[static_cast<std::size_t>(end)]) {
            --end;
            continue;
        }
        int start = end;
        while (start > 0 && !wanted[static_cast<std::size_t>(start - 1)])
            --start;
        beginRemoveRows({}, start, end);
        m_rows.erase(m_rows.begin() + start, m_rows.begin() + end + 1);
        endRemoveRows();
        end = start - 1;
    }
    // Every wanted row that was shown is still shown, so `shownAt` now tells which are new.
    for (int i = 0; i < static_cast<int>(rows.size());) {
        MessageRow& next = rows[static_cast<std::size_t>(i)];
        if (!shownAt.contains(next.id)) {
            // A run of new rows goes in at once.
            int last = i;
            while (last + 1 < static_cast<int>(rows.size()) && !shownAt.contains(rows[static_cast<std::size_t>(last + 1)].id))
                ++last;
            beginInsertRows({}, i, last);
            // The moved-from entries are not read again: the loop goes on at last + 1.
            m_rows.insert(m_rows.begin() + i, std::make_move_iterator(rows.begin() + i),
                std::make_move_iterator(rows.begin() + last + 1));
            endInsertRows();
            i = last + 1;
            continue;
        }
        if (m_rows[static_cast<std::size_t>(i)].id != next.id) {
            // Moved up from further down (a changed date, say).
            int from = i + 1;
            // Ends without a bounds check: the id is in shownAt, so its row survived the removal,
            // and the places up to i hold other ids.
            while (m_rows[static_cast<std::size_t>(from)].id != next.id)
                ++from;
            beginMoveRows({}, from, from, {}, i);
            // Rotating this range by one puts the row at i and shifts those between down by one,
            // just as beginMoveRows announced.
            std::rotate(m_rows.begin() + i, m_rows.begin() + from, m_rows.begin() + from + 1);
            endMoveRows();
        }
        MessageRow& shown = m_rows[static_cast<std::size_t>(i)];
        // A change past the first 240 preview characters does not count, so it causes no repaint.
        if (!(shown == next)) {
            shown = std::move(next);
            emit dataChanged(index(i), index(i));
        }
        ++i;
    }
    // Compares with the count before all steps, so replacing two rows with two others does not
    // emit countChanged.
    if (count() != before)
        emit countChanged();
}

void MessageListModel::setSelected(const QSet<QString>& ids)
{
    for (int i = 0; i < count(); ++i) {
        MessageRow& row = m_rows[static_cast<std::size_t>(i)];
        const bool selected = ids.contains(row.id);
        if (row.selected != selected) {
            row.selected = selected;
            emit dataChanged(index(i), index(i), { SelectedRole });
        }
    }
}

} // namespace corvane
