/*
 * Holds the output helpers shared by commands: flag parsing, one-line JSON and a progress line
 * that appears only when standard error is a terminal.
 */
#include "cli/output.h"

#include "model/json_fields.h"
#include "store/mail_store_values.h"

#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace corvane::cli {

bool takeFlag(QStringList& args, const QString& name)
{
    // Removes every copy, so a repeated flag is not left behind as an unexpected argument.
    return args.removeAll(name) > 0;
}

QString jsonLine(const Json& object)
{
    return QString::fromStdString(json_fields::dumpCompact(object));
}

bool standardErrorIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

ProgressLine::ProgressLine() : m_enabled(standardErrorIsTerminal()) {}

ProgressLine::~ProgressLine()
{
    if (m_shown)
        QTextStream(stderr) << "\r\x1b[K" << Qt::flush;
}

void ProgressLine::show(const QString& text)
{
    if (!m_enabled)
        return;
    m_shown = true;
    // Returns to the line start and erases whatever follows the text, so a shorter text leaves no
    // tail of a longer one.
    QTextStream(stderr) << '\r' << text << "\x1b[K" << Qt::flush;
}

FolderProgressLine::FolderProgressLine(QString folder) : m_folder(std::move(folder))
{
    if (!standardErrorIsTerminal())
        return;
    // The listener captures this, so the object must stay put until the destructor removes it.
    // Progress of other folders is ignored.
    m_listener = folderLoadProgress().addListener([this] {
        const auto progress = folderLoadProgress().value().constFind(m_folder);
        if (progress != folderLoadProgress().value().constEnd())
            m_line.show(QStringLiteral("Reading %1: %2 of %3 messages").arg(m_folder).arg(progress->first).arg(progress->second));
    });
}

FolderProgressLine::~FolderProgressLine()
{
    if (m_listener)
        folderLoadProgress().removeListener(m_listener);
}

} // namespace corvane::cli
