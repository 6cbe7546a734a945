import QtQuick
import QtQuick.Controls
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

    Loader {
        id: screenLoader
        objectName: "screenLoader"
        anchors.fill: parent
        sourceComponent: window.shell.screen === AppShell.Main && window.shell.session ? mainScreen
                       : window.shell.screen === AppShell.SecurityKey ? securityKeyScreen
                       : loginScreen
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
    Component {
        id: securityKeyScreen
        SecurityKeyScreen {
            readonly property Main host: ApplicationWindow.window as Main
            model: host.shell.securityKey
            colors: host.colors
        }
    }
    Component {
        id: mainScreen
        MainScreen {
            readonly property Main host: ApplicationWindow.window as Main
            scaffold: host.shell.session.scaffold
            list: host.shell.session.messageList
            files: host.shell.session.files
            theme: host.shell.theme
            colors: host.colors
            signingOut: host.shell.signingOut
        }
    }

    // The save dialog of the signed-in session (attachments).
    Loader {
        active: window.shell.session !== null
        // The dialog is no item (it has no window of its own): an item holds it.
        sourceComponent: Item {
            id: dialogHost
            readonly property Main host: ApplicationWindow.window as Main
            SaveFileDialog { picker: dialogHost.host.shell.session.savePicker }
        }
    }

    SnackBarView {
        snackBar: window.shell.snackBar
        colors: window.colors
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
    }
}
