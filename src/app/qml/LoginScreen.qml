import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane.ViewModels

// The login screen: background image, and a panel with the logo, the title, the Solid
// server field and the buttons. All behaviour is in the LoginViewModel.
Item {
    id: screen
    required property LoginViewModel model
    required property var colors
    objectName: "loginScreen"

    Image {
        objectName: "loginBackground"
        anchors.fill: parent
        source: screen.model.backgroundImage
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }

    Pane {
        id: panel
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 48)
        padding: 28
        Material.elevation: 6
        background: Rectangle {
            radius: 16
            color: screen.colors.surfaceContainerLow
        }

        ColumnLayout {
            width: parent.width
            spacing: 16

            Image {
                Layout.alignment: Qt.AlignHCenter
                source: screen.model.logoImage
                sourceSize.width: 112
                sourceSize.height: 112
                Layout.preferredWidth: 112
                Layout.preferredHeight: 112
            }

            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: screen.model.title
                font.pixelSize: 34
                font.weight: Font.DemiBold
                color: screen.colors.primary
            }

            TextField {
                id: serverField
                objectName: "serverField"
                Layout.fillWidth: true
                placeholderText: "Solid server"
                Accessible.name: "Solid server"
                text: screen.model.serverUrl
                enabled: !screen.model.busy
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                onTextEdited: screen.model.serverUrl = text
                onAccepted: screen.model.activate("login")
            }

            RowLayout {
                Layout.fillWidth: true
                visible: screen.model.busy
                spacing: 12
                BusyIndicator {
                    running: screen.model.busy
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                }
                Label {
                    Layout.fillWidth: true
                    text: screen.model.statusText
                    wrapMode: Text.Wrap
                    color: screen.colors.onSurfaceVariant
                }
                Button {
                    objectName: "cancelButton"
                    text: "Cancel"
                    Accessible.name: text
                    font.capitalization: Font.MixedCase
                    flat: true
                    onClicked: screen.model.cancel()
                }
            }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 12
                rowSpacing: 4
                enabled: !screen.model.busy

                Repeater {
                    model: screen.model.buttons
                    delegate: RowLayout {
                        id: cell
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 0
                        Button {
                            objectName: cell.modelData.id + "Button"
                            Layout.fillWidth: true
                            text: cell.modelData.label
                            font.capitalization: Font.MixedCase
                            Accessible.name: text
                            // The first button (Login) is the filled one.
                            Material.background: cell.index === 0 ? screen.colors.primary : screen.colors.secondaryContainer
                            Material.foreground: cell.index === 0 ? screen.colors.onPrimary : screen.colors.onSecondaryContainer
                            onClicked: screen.model.activate(cell.modelData.id)

                            HelpToolTip {
                                visible: parent.hovered && !help.opened
                                markdown: cell.modelData.helpText
                            }
                        }
                        // The help stays open where its links can be clicked and reached
                        // with the keyboard, until closed.
                        ToolButton {
                            objectName: cell.modelData.id + "HelpButton"
                            text: "?"
                            Accessible.name: "Help on " + cell.modelData.label
                            onClicked: help.opened ? help.close() : help.open()
                            Popup {
                                id: help
                                objectName: cell.modelData.id + "Help"
                                y: parent.height
                                x: Math.min(0, screen.width - width - parent.mapToItem(screen, 0, 0).x - 8)
                                width: Math.min(480, screen.width - 32)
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
                                        onLinkActivated: (link) => screen.model.openLink(link)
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
                                            onClicked: screen.model.openLink(cell.modelData.link)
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

            Button {
                objectName: "changeKeyButton"
                Layout.alignment: Qt.AlignHCenter
                text: screen.model.changeKeyLabel
                Accessible.name: text
                font.capitalization: Font.MixedCase
                Material.foreground: screen.colors.primary
                flat: true
                enabled: !screen.model.busy
                onClicked: screen.model.changeSecurityKey()
            }
        }
    }
}
