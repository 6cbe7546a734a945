import QtQuick
import QtQuick.Controls
import Corvane.ViewModels

// The window's content from unlock to sign-out: the main screen and the session's save
// dialog (attachments). The window loads this file by its address once a session exists,
// so the modules only the main screen imports (the web engine's, the file dialogs') are
// not loaded before the login screen's first frame.
Item {
    id: view
    // The window this view fills, and through it the shell.
    readonly property Main host: ApplicationWindow.window as Main

    MainScreen {
        anchors.fill: parent
        scaffold: view.host.shell.session.scaffold
        list: view.host.shell.session.messageList
        files: view.host.shell.session.files
        theme: view.host.shell.theme
        colors: view.host.colors
        signingOut: view.host.shell.signingOut
    }

    SaveFileDialog { picker: view.host.shell.session.savePicker }
}
