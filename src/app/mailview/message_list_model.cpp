#include "app/mailview/message_list_model.h"

#include "model/display.h"

#include <algorithm>

namespace corvane {

MessageRow messageRow(const Message& message, const DateTime& now)
{
    return MessageRow { message.id, message.subject, displayName(message.from), formatMessageDate(message.date, now),
        !message.read };
}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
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
        return row.sender;
    case DateRole:
        return row.date;
    case UnreadRole:
        return row.unread;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return { { IdRole, "messageId" }, { SubjectRole, "subject" }, { SenderRole, "sender" }, { DateRole, "date" },
        { UnreadRole, "unread" } };
}

void MessageListModel::setMessages(std::vector<Message> messages, const DateTime& now)
{
    std::stable_sort(
        messages.begin(), messages.end(), [](const Message& a, const Message& b) { return b.date < a.date; });
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(messages.size());
    for (const Message& message : messages)
        m_rows.push_back(messageRow(message, now));
    endResetModel();
    emit countChanged();
}

void MessageListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
    emit countChanged();
}

} // namespace corvane
