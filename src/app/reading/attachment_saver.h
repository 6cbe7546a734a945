#pragma once
// Saving an attachment: the save dialog is offered a clean base name (the attachment's name
// comes from the sender), and the chosen file receives the decoded bytes.

#include "model/message.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <coroutine>
#include <optional>

namespace corvane {

/// The file name the save dialog suggests for an attachment named `filename`: its last path
/// component, without control characters or bidirectional formatting characters (which can
/// disguise an extension), with characters Windows refuses in names replaced by "_", without
/// leading dots or blanks (no hidden files, no "."/".."), and at most 120 characters long,
/// keeping a short extension. "attachment" when nothing is left.
QString cleanAttachmentFileName(const QString& filename);

/// `filename` as the pane's chip shows it: without control characters and bidirectional
/// formatting characters, which would make the name read differently from what it is.
QString shownAttachmentName(const QString& filename);

/// The platform's save dialog.
class SaveFilePicker {
public:
    virtual ~SaveFilePicker() = default;
    /// The path the user chose for a file suggested as `suggestedName`; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName) = 0;
};

/// Asks where to save `attachment` and writes its decoded content there. Returns the path,
/// or none when the user cancelled. Throws std::runtime_error with the text to show when the
/// content is missing or cannot be decoded or written.
QCoro::Task<std::optional<QString>> saveAttachment(SaveFilePicker& picker, Attachment attachment);

/// The save dialog of the main window: `requested` asks the window's FileDialog to open, and
/// the dialog answers through `choose` or `cancel`, which resume the waiting coroutine. One
/// request at a time; a new one cancels the one still open, and so does the picker's end.
class QuickSaveFilePicker : public QObject, public SaveFilePicker {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program, not in QML")
public:
    explicit QuickSaveFilePicker(QObject* parent = nullptr);
    ~QuickSaveFilePicker() override;

    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName) override;

    Q_INVOKABLE void choose(const QUrl& file);
    Q_INVOKABLE void cancel();

signals:
    void requested(const QString& suggestedName, const QUrl& folder);

private:
    struct Answer;
    void answer(std::optional<QString> path);

    std::coroutine_handle<> m_waiting;
    std::optional<QString> m_answer;
};

} // namespace corvane
