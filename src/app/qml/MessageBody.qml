import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtWebEngine
import Corvane.ViewModels
import Corvane.WebHost

// The body of the open message: a page served by the program (never a remote page) in a
// web view without JavaScript or plugins, in the off-the-record profile whose request rule
// lets nothing load that the page's message does not allow. Links go to the link opener;
// in-page anchors scroll the page. Over it, while remote content is held back, a bar offers
// to show it for this message.
ColumnLayout {
    id: body
    required property ReadingPaneViewModel pane
    required property var colors
    readonly property var labels: pane.labels
    spacing: 0

    Rectangle {
        objectName: "remoteContentBar"
        visible: body.pane.remoteContentBlocked
        Layout.fillWidth: true
        implicitHeight: barRow.implicitHeight + 12
        color: body.colors.secondaryContainer
        RowLayout {
            id: barRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 8
            Label {
                Layout.fillWidth: true
                text: body.labels.remoteBlocked
                color: body.colors.onSecondaryContainer
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "showRemoteContentButton"
                text: body.labels.showRemoteContent
                flat: true
                Accessible.name: text
                onClicked: body.pane.showRemoteContent()
            }
        }
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        WebEngineView {
            id: view
            objectName: "messageBodyView"
            anchors.fill: parent
            profile: MessageBodyWebHost.profile
            url: body.pane.bodyUrl
            Accessible.name: body.labels.body
            settings.javascriptEnabled: false
            settings.javascriptCanOpenWindows: false
            settings.javascriptCanAccessClipboard: false
            settings.pluginsEnabled: false
            settings.localContentCanAccessRemoteUrls: false
            settings.localContentCanAccessFileUrls: false
            settings.localStorageEnabled: false
            settings.hyperlinkAuditingEnabled: false
            settings.errorPageEnabled: false
            settings.webGLEnabled: false
            settings.screenCaptureEnabled: false
            settings.fullScreenSupportEnabled: false
            settings.dnsPrefetchEnabled: false
            settings.autoLoadIconsForPage: false
            settings.touchIconsEnabled: false
            settings.allowRunningInsecureContent: false
            settings.focusOnNavigationEnabled: false
            settings.unknownUrlSchemePolicy: WebEngineSettings.DisallowUnknownUrlSchemes

            onNavigationRequested: function(request) {
                if (MessageBodyWebHost.isSamePage(request.url, body.pane.bodyUrl)) {
                    request.accept()
                    return
                }
                request.reject()
                if (request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation)
                    body.pane.openLink(request.url)
            }
            onNewWindowRequested: function(request) { body.pane.openLink(request.requestedUrl) }
            onContextMenuRequested: function(request) { request.accepted = true }
        }

        BusyIndicator {
            anchors.centerIn: parent
            running: view.loading
            visible: running
        }
    }
}
