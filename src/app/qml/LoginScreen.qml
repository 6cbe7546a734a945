import QtQuick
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

    // The panel is drawn with plain items and the lean controls (FilledButton.qml): the
    // screen is the program's first frame.
    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 48)
        height: column.implicitHeight + 2 * panel.padding
        readonly property real padding: 28
        radius: 16
        color: screen.colors.surfaceContainerLow

        ColumnLayout {
            id: column
            x: panel.padding
            y: panel.padding
            width: panel.width - 2 * panel.padding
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

            OutlinedTextField {
                id: serverField
                objectName: "serverField"
                Layout.fillWidth: true
                placeholderText: "Solid server"
                Accessible.name: "Solid server"
                ink: screen.colors.onSurface
                hint: screen.colors.outline
                accent: screen.colors.primary
                selectedInk: screen.colors.onPrimary
                text: screen.model.serverUrl
                enabled: !screen.model.busy
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                onTextEdited: screen.model.serverUrl = text
                onAccepted: screen.model.activate("login")
            }

            // Made the first time the screen connects, by its address (LoginBusyRow.qml).
            Loader {
                id: busyRow
                Layout.fillWidth: true
                visible: screen.model.busy
                active: screen.model.busy
                Component.onCompleted: busyRow.setSource("LoginBusyRow.qml",
                    { model: screen.model, colors: Qt.binding(() => screen.colors) })
            }

            LoginButtons {
                Layout.fillWidth: true
                model: screen.model
                colors: screen.colors
                screenWidth: screen.width
            }

            FilledButton {
                objectName: "changeKeyButton"
                Layout.alignment: Qt.AlignHCenter
                text: screen.model.changeKeyLabel
                ink: screen.colors.primary
                enabled: !screen.model.busy
                onClicked: screen.model.changeSecurityKey()
            }
        }
    }
}
