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
        // Decoded ahead while the screen loads (LoginViewModel.backgroundImage), so it is
        // ready now and drawn in the screen's first frame.
        asynchronous: false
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

            LoginButtons {
                Layout.fillWidth: true
                model: screen.model
                colors: screen.colors
                screenWidth: screen.width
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
