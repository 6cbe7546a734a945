import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.ViewModels

// The help of one login button, opened by its "?": the help text, where its links can be
// clicked, and buttons to open the link and to close, reachable with the keyboard. Made the
// first time it is asked for (LoginButtons.qml), below the "?" it belongs to.
Popup {
    id: help
    required property LoginViewModel model
    /// The button's entry of LoginViewModel.buttons: id, label, helpText, link.
    required property var entry
    /// The "?" it opens from, and the width of the screen it must stay inside.
    required property Item anchor
    required property real screenWidth

    objectName: entry.id + "Help"
    y: anchor.height
    x: Math.min(0, screenWidth - width - anchor.mapToItem(null, 0, 0).x - 8)
    width: Math.min(480, screenWidth - 32)
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    onOpened: (linkButton.visible ? linkButton : closeHelp).forceActiveFocus()

    ColumnLayout {
        width: parent.width
        Label {
            Layout.fillWidth: true
            text: help.entry.helpText
            textFormat: Text.MarkdownText
            wrapMode: Text.Wrap
            onLinkActivated: (link) => help.model.openLink(link)
        }
        RowLayout {
            Button {
                id: linkButton
                objectName: help.entry.id + "HelpLink"
                visible: help.entry.link.length > 0
                text: "Open " + help.entry.link
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: text
                onClicked: help.model.openLink(help.entry.link)
            }
            Button {
                id: closeHelp
                text: "Close"
                font.capitalization: Font.MixedCase
                flat: true
                Accessible.name: "Close help"
                onClicked: help.close()
            }
        }
    }
}
