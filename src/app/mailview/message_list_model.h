#pragma once
// The rows of one folder as the main screen shows them: subject, sender, short date, and
// whether the message is unread (drawn bold). Newest first.

#include "model/date_time.h"
#include "model/message.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include <vector>

namespace corvane {

struct MessageRow {
    QString id;
    QString subject;
    QString sender;
    QString date;
    bool unread = false;
};

/// The row of `message` as of `now` (the short date depends on the day it is shown).
MessageRow messageRow(const Message& message, const DateTime& now);

class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, SubjectRole, SenderRole, DateRole, UnreadRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    const std::vector<MessageRow>& rows() const { return m_rows; }

    /// Replaces the rows with `messages`, newest first.
    void setMessages(std::vector<Message> messages, const DateTime& now = DateTime::currentLocal());
    void clear();

signals:
    void countChanged();

private:
    std::vector<MessageRow> m_rows;
};

} // namespace corvane
