#pragma once
// How corvane-cli writes: results on standard output (tables for people, or one JSON
// object a line with --json for scripts), errors on standard error, and the progress of
// long runs on standard error only when it is a terminal, never into a pipe or a file.

#include "model/message.h"

#include <QString>
#include <QStringList>

namespace corvane::cli {

/// The value of a flag such as `--json`, removed from `args`.
bool takeFlag(QStringList& args, const QString& name);

/// One JSON object as one line (no line break inside).
QString jsonLine(const Json& object);

/// Whether standard error is a terminal: the one place this is decided.
bool standardErrorIsTerminal();

/// One progress line on standard error, rewritten in place while a long run goes on and
/// cleared when the object goes; when standard error is no terminal it writes nothing.
class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const QString& text);

private:
    bool m_enabled;
    bool m_shown = false;
};

/// Shows how far the listing of a folder got (the store's `folderLoadProgress`) while it lives.
class FolderProgressLine {
public:
    explicit FolderProgressLine(QString folder);
    ~FolderProgressLine();
    FolderProgressLine(const FolderProgressLine&) = delete;
    FolderProgressLine& operator=(const FolderProgressLine&) = delete;

private:
    QString m_folder;
    ProgressLine m_line;
    quint64 m_listener = 0;
};

} // namespace corvane::cli
