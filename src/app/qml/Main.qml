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
        sourceComponent: shell.screen === AppShell.Main && shell.session ? mainScreen
                       : shell.screen === AppShell.SecurityKey ? securityKeyScreen
                       : loginScreen
    }

    Component {
        id: loginScreen
        LoginScreen { model: window.shell.login; colors: window.colors }
    }
    Component {
        id: securityKeyScreen
        SecurityKeyScreen { model: window.shell.securityKey; colors: window.colors }
    }
    Component {
        id: mainScreen
        MainScreen {
            scaffold: window.shell.session.scaffold
            list: window.shell.session.messageList
            files: window.shell.session.files
            theme: window.shell.theme
            colors: window.colors
            signingOut: window.shell.signingOut
        }
    }

    // The save dialog of the signed-in session (attachments).
    Loader {
        active: window.shell.session !== null
        sourceComponent: SaveFileDialog { picker: window.shell.session.savePicker }
    }

    SnackBarView {
        snackBar: window.shell.snackBar
        colors: window.colors
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
    }
}
