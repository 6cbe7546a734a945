import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane.ViewModels

// The login screen's buttons, two to a row, each with its help: a tooltip on hover and a
// "?" that keeps the help open where its links can be clicked and reached with the
// keyboard. Cells reach the grid through their parent.
GridLayout {
    id: grid
    required property LoginViewModel model
    required property var colors
    /// For the help popups, kept inside the screen.
    required property real screenWidth
    columns: 2
    columnSpacing: 12
    rowSpacing: 4
    enabled: !grid.model.busy

    Repeater {
        model: grid.model.buttons
        delegate: RowLayout {
            id: cell
            required property var modelData
            required property int index
            // The buttons this cell is drawn in.
            readonly property LoginButtons buttons: parent as LoginButtons
            readonly property bool helpOpen: helpHolder.item !== null && (helpHolder.item as Popup).opened
            Layout.fillWidth: true
            spacing: 0
            Button {
                id: button
                objectName: cell.modelData.id + "Button"
                Layout.fillWidth: true
                text: cell.modelData.label
                font.capitalization: Font.MixedCase
                Accessible.name: text
                // The first button (Login) is the filled one.
                Material.background: cell.index === 0 ? cell.buttons.colors.primary : cell.buttons.colors.secondaryContainer
                Material.foreground: cell.index === 0 ? cell.buttons.colors.onPrimary : cell.buttons.colors.onSecondaryContainer
                onClicked: cell.buttons.model.activate(cell.modelData.id)

                HelpToolTip {
                    shown: button.hovered && !cell.helpOpen
                    markdown: cell.modelData.helpText
                }
            }
            // The help stays open where its links can be clicked and reached
            // with the keyboard, until closed.
            ToolButton {
                id: helpButton
                objectName: cell.modelData.id + "HelpButton"
                text: "?"
                Accessible.name: "Help on " + cell.modelData.label
                onClicked: {
                    helpHolder.active = true
                    const help = helpHolder.item as Popup
                    if (help.opened)
                        help.close()
                    else
                        help.open()
                }
                // Made the first time it is asked for, like the tooltip (HelpToolTip.qml).
                Loader {
                    id: helpHolder
                    active: false
                    sourceComponent: Popup {
                        id: help
                        objectName: cell.modelData.id + "Help"
                        parent: helpButton
                        y: helpButton.height
                        x: Math.min(0, cell.buttons.screenWidth - width - helpButton.mapToItem(null, 0, 0).x - 8)
                        width: Math.min(480, cell.buttons.screenWidth - 32)
                        focus: true
                        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                        onOpened: (linkButton.visible ? linkButton : closeHelp).forceActiveFocus()
                        ColumnLayout {
                            width: parent.width
                            Label {
                                Layout.fillWidth: true
                                text: cell.modelData.helpText
                                textFormat: Text.MarkdownText
                                wrapMode: Text.Wrap
                                onLinkActivated: (link) => cell.buttons.model.openLink(link)
                            }
                            RowLayout {
                                Button {
                                    id: linkButton
                                    objectName: cell.modelData.id + "HelpLink"
                                    visible: cell.modelData.link.length > 0
                                    text: "Open " + cell.modelData.link
                                    font.capitalization: Font.MixedCase
                                    flat: true
                                    Accessible.name: text
                                    onClicked: cell.buttons.model.openLink(cell.modelData.link)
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
                }
            }
        }
    }
}
