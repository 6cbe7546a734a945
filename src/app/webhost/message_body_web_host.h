#pragma once
// The web engine's side of the reading pane: the profile every message body is shown in.
//
// This is the QML module Corvane.WebHost, a plugin of its own that only MessageBody.qml
// imports, so the web engine (well over 100 MB of library) is loaded when the first message
// body is shown, not before the login screen's first frame. The window set-up the engine
// needs from the start (shared OpenGL contexts, the OpenGL scene graph) is done by
// startApplication.

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

namespace corvane {

/// The web engine profile every message body is shown in: off the record (no disk cache,
/// no cookies kept), the page scheme served from messageBodyPages(), every request checked
/// against its rule. The view's own settings (JavaScript, plugins, local content) are set
/// where the view is declared (MessageBody.qml).
class MessageBodyWebHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)
public:
    explicit MessageBodyWebHost(QObject* parent = nullptr);
    ~MessageBodyWebHost() override;

    QQuickWebEngineProfile* profile() const { return m_profile; }

    /// True for a navigation that only moves within the page shown (an in-page anchor).
    Q_INVOKABLE static bool isSamePage(const QUrl& target, const QUrl& shown);

private:
    QQuickWebEngineProfile* m_profile;
};

} // namespace corvane
