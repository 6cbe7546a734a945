/*
 * Turns a sender's attachment into a file on disk. The content is decoded before the user is asked
 * anything, then the cleaned name goes to a picker, and the bytes are written to the path it
 * returns. The window's picker joins a dialog to a coroutine: it emits a request, parks the
 * coroutine's handle and resumes it once an answer arrives, with no path standing for a cancel.
 */
#include "app/reading/attachment_saver.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace corvane {

namespace {

constexpr qsizetype maxNameLength = 120;
constexpr qsizetype maxExtensionLength = 16;

bool isBidiFormatting(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

/// The first `count` code points' worth of `text`, never splitting a surrogate pair.
QString leftWhole(const QString& text, qsizetype count)
{
    if (count >= text.size())
        return text;
    // Cutting after a high surrogate would leave half a character, so the cut moves one unit back:
    // with count 120 and a high surrogate at index 119, 119 units remain.
    if (count > 0 && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}

} // namespace

QString shownAttachmentName(const QString& filename)
{
    QString shown;
    shown.reserve(filename.size());
    for (const char32_t c : filename.toUcs4())
        if (!isControl(c) && !isBidiFormatting(c))
            shown.append(QString::fromUcs4(&c, 1));
    return shown;
}

QString cleanAttachmentFileName(const QString& filename)
{
    QString name = filename;
    const qsizetype separator = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (separator >= 0)
        name = name.mid(separator + 1);

    QString cleaned;
    cleaned.reserve(name.size());
    for (const char32_t c : shownAttachmentName(name).toUcs4()) {
        if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            cleaned.append(QLatin1Char('_'));
        else
            cleaned.append(QString::fromUcs4(&c, 1));
    }
    // Runs after control characters are gone, so a dot that was hidden behind one is now at the
    // front and is found.
    while (!cleaned.isEmpty() && (cleaned.front() == QLatin1Char('.') || cleaned.front().isSpace()))
        cleaned.remove(0, 1);
    cleaned = cleaned.trimmed();

    if (cleaned.size() > maxNameLength) {
        const qsizetype dot = cleaned.lastIndexOf(QLatin1Char('.'));
        // The extension's length includes its dot. A 200-character name ending in ".pdf" has the
        // dot at 196, so the extension is 4 long and the stem is cut to 116, making 120 together;
        // a tail longer than 16 is cut like ordinary text.
        const QString extension = dot > 0 && cleaned.size() - dot <= maxExtensionLength ? cleaned.mid(dot) : QString();
        cleaned = leftWhole(cleaned.left(cleaned.size() - extension.size()), maxNameLength - extension.size()).trimmed()
            + extension;
    }
    return cleaned.isEmpty() ? QStringLiteral("attachment") : cleaned;
}

QCoro::Task<std::optional<QString>> saveAttachment(SaveFilePicker& picker, Attachment attachment)
{
    if (attachment.isStub())
        throw std::runtime_error("the attachment's content was not loaded");
    const auto result = QByteArray::fromBase64Encoding(attachment.content.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw std::runtime_error("the attachment's content is not valid base64");
    const QByteArray bytes = result.decoded;
    const std::optional<QString> path = co_await picker.chooseSavePath(cleanAttachmentFileName(attachment.filename));
    if (!path)
        co_return std::nullopt;
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an existing file as it was.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
    co_return path;
}

QuickSaveFilePicker::QuickSaveFilePicker(QObject* parent)
    : QObject(parent)
{
}

QuickSaveFilePicker::~QuickSaveFilePicker()
{
    // A dialog still open when the session ends counts as cancelled.
    answer(std::nullopt);
}

// Waits for `choose` or `cancel`. Written here rather than awaiting a signal: the answer
// comes from inside the dialog's own signal, and the waiting coroutine goes on from there.
struct QuickSaveFilePicker::Answer {
    QuickSaveFilePicker* picker;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { picker->m_waiting = waiting; }
    std::optional<QString> await_resume() noexcept { return std::exchange(picker->m_answer, std::nullopt); }
};

QCoro::Task<std::optional<QString>> QuickSaveFilePicker::chooseSavePath(QString suggestedName)
{
    answer(std::nullopt);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QUrl folder = QUrl::fromLocalFile(QDir(downloads).exists() ? downloads : QDir::homePath());
    emit requested(suggestedName, folder);
    co_return co_await Answer { this };
}

void QuickSaveFilePicker::answer(std::optional<QString> path)
{
    // The handle is cleared before resuming, because the resumed coroutine may ask for another
    // path at once and store a new handle here.
    const std::coroutine_handle<> waiting = std::exchange(m_waiting, {});
    // Without a waiter the answer is dropped, so it cannot be taken for a later request's.
    if (!waiting)
        return;
    m_answer = std::move(path);
    waiting.resume();
}

void QuickSaveFilePicker::choose(const QUrl& file)
{
    // A URL that is not a local file counts as cancelled.
    answer(file.isLocalFile() ? std::optional(file.toLocalFile()) : std::nullopt);
}

void QuickSaveFilePicker::cancel()
{
    answer(std::nullopt);
}

} // namespace corvane
