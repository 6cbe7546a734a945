/*
 * Passes text to the desktop clipboard, or to a replacement that is looked up on each call.
 */
#include "app/services/text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane {
namespace {

class DesktopClipboard final : public TextClipboard {
public:
    void setText(const QString& text) override
    {
        // Without an application object there is no clipboard to ask for, so the text is dropped.
        if (qGuiApp)
            QGuiApplication::clipboard()->setText(text);
    }
};

TextClipboard*& injected()
{
    static TextClipboard* clipboard = nullptr;
    return clipboard;
}

} // namespace

TextClipboard& textClipboard()
{
    static DesktopClipboard desktop;
    return injected() ? *injected() : desktop;
}

void setTextClipboard(TextClipboard* clipboard)
{
    injected() = clipboard;
}

} // namespace corvane
