import QtQuick
// The style is chosen here, at compile time: the window loads the Material style alone.
import QtQuick.Controls.Material
import Corvane.ViewModels

// The one window: the screen the shell names, over a transparent window background,
// with the window's snack bar at the bottom.
ApplicationWindow {
    id: window

    required property AppShell shell
    readonly property var colors: shell.theme.colors

    title: shell.appTitle
    minimumWidth: 500
    minimumHeight: 800
    width: 1000
    height: 800
    visible: false
    color: "transparent"
    // Button labels as written (the Material style would capitalise them).
    font.capitalization: Font.MixedCase

    Material.theme: shell.theme.dark ? Material.Dark : Material.Light
    Material.primary: colors.primary
    Material.accent: colors.primary
    Material.background: colors.surface
    Material.foreground: colors.onSurface

    // The login screen is part of this file; the key prompt and the signed-in view are
    // loaded by their addresses when first shown, and with them the types they need.
    readonly property bool signedIn: shell.screen === AppShell.Main && shell.session !== null
    Loader {
        objectName: "screenLoader"
        anchors.fill: parent
        active: !window.signedIn && window.shell.screen !== AppShell.SecurityKey
        sourceComponent: loginScreen
    }
    Loader {
        objectName: "keyLoader"
        anchors.fill: parent
        active: !window.signedIn && window.shell.screen === AppShell.SecurityKey
        source: "SecurityKeyView.qml"
    }
    Loader {
        objectName: "sessionLoader"
        anchors.fill: parent
        active: window.signedIn
        source: "SessionView.qml"
    }

    // Each screen reaches the shell through the window it is shown in.

    Component {
        id: loginScreen
        LoginScreen {
            readonly property Main host: ApplicationWindow.window as Main
            model: host.shell.login
            colors: host.colors
        }
    }
    // Made when the first notice shows, by its address: its controls are not part of the
    // first frame.
    Loader {
        id: snackBars
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
        width: Math.min(parent.width - 48, 640)
        active: window.shell.snackBar.bars.length > 0 || snackBars.status === Loader.Ready
        Component.onCompleted: snackBars.setSource("SnackBarView.qml",
            { snackBar: window.shell.snackBar, colors: Qt.binding(() => window.colors) })
    }
}
