#pragma once
// The rows of one message list as QML draws them: subject, sender, recipients, a one-line
// preview, the short date, unread/starred/attachment flags and whether the row is
// selected. The list view draws only the rows in sight (virtualised), so the model is the
// one place a long folder costs anything.
//
// `update` compares the new rows with the shown ones by message id and tells the view
// exactly what changed (rows removed, inserted, moved, changed); it never resets the
// model, so one new message is one inserted row and the view keeps its scroll position.
// Short dates are formed when drawn, against a day that moves on at local midnight.

#include "model/date_time.h"
#include "model/message.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QSet>
#include <QTimer>

#include <vector>

namespace corvane {

/// What a row draws, kept as the message's own (shared) texts: the names, the subtitle and the
/// one-line preview are formed when a row is drawn, so that building the rows of a folder of
/// 10,000 messages allocates nothing per message.
struct MessageRow {
    QString id;
    QString subject;
    QString senderAddress; // the sender as written ("from"), for the avatar and the name
    QStringList to;        // the "to" addresses as written
    QString previewText;   // the text the preview line is taken from (body, or HTML as text)
    DateTime date;
    bool unread = false;
    bool starred = false;
    bool attachments = false;
    bool selected = false;

    /// Equal when they draw the same: of the preview text only the part a row shows counts.
    friend bool operator==(const MessageRow& a, const MessageRow& b);
};

/// The row of `message`, taking its preview line from `previewText`.
MessageRow messageRow(const Message& message, const QString& previewText, bool selected = false);

/// The sender's display name, the "to" names joined with ", ", and the one-line preview.
QString rowSender(const MessageRow& row);
QString rowRecipients(const MessageRow& row);
QString rowPreview(const MessageRow& row);

/// The line under the subject: "{sender} → {recipients}" in normal rows, "{sender} - {preview}"
/// in compact ones; the sender alone when the other side is empty (mail sent to Bcc only, an
/// empty body), never a dangling arrow or dash.
QString rowSubtitle(const MessageRow& row, bool compact);

class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SubjectRole,
        SenderRole,
        SenderAddressRole,
        SubtitleRole,         // rowSubtitle of a normal row
        CompactSubtitleRole,  // rowSubtitle of a compact row
        PreviewRole,
        DateRole,
        UnreadRole,
        StarredRole,
        AttachmentsRole,
        SelectedRole,
    };

    explicit MessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    const std::vector<MessageRow>& rows() const { return m_rows; }
    /// The short date of `row` as drawn today.
    QString dateText(const MessageRow& row) const;

    /// Shows `rows` (in their order), changing only what differs from the rows shown.
    void update(std::vector<MessageRow> rows);
    /// Marks the rows whose ids are in `ids` as selected, the others not.
    void setSelected(const QSet<QString>& ids);
    void clear() { update({}); }
    /// The moment the short dates are formed against; the model moves it on by itself at
    /// every local midnight (tests set it).
    void setNow(const DateTime& now);

signals:
    void countChanged();

private:
    void scheduleMidnight();

    std::vector<MessageRow> m_rows;
    DateTime m_now;
    QTimer m_midnight;
};

} // namespace corvane
