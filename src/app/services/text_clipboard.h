#pragma once
// The system clipboard, for texts the user asked to copy (the invitation to try the
// program). Behind a small interface so that view models copy without a window system.

#include <QString>

namespace corvane {

class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual void setText(const QString& text) = 0;
};

/// The clipboard of this process (the desktop's unless replaced; without a GUI
/// application nothing is copied).
TextClipboard& textClipboard();
void setTextClipboard(TextClipboard* clipboard); // not owned; nullptr restores the default

} // namespace corvane
