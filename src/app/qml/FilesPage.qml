import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Corvane.ViewModels

// The "Files" subpage: the folder shown in the user's Pod, its sub-folders and files, the
// text of an opened file, and the upload of Markdown and text files. All texts and
// behaviour come from the PodFilesViewModel; this file only draws and binds.
ColumnLayout {
    id: page
    required property PodFilesViewModel files
    required property var colors
    objectName: "filesPage"
    spacing: 8

    function iconUrl(name) { return Qt.resolvedUrl("icons/" + name + ".svg") }

    Component.onCompleted: page.files.show()

    RowLayout {
        Layout.fillWidth: true
        ToolButton {
            objectName: "filesUpButton"
            icon.source: page.iconUrl("expand_less")
            enabled: page.files.canGoUp && !page.files.busy
            Accessible.name: qsTr("Up")
            onClicked: page.files.up()
        }
        Label {
            objectName: "filesLocation"
            Layout.fillWidth: true
            text: page.files.location
            elide: Text.ElideMiddle
            color: page.colors.onSurfaceVariant
        }
        BusyIndicator {
            running: page.files.busy
            visible: running
            implicitWidth: 28
            implicitHeight: 28
        }
        Button {
            objectName: "uploadFileButton"
            text: page.files.uploadLabel
            icon.source: page.iconUrl("upload")
            enabled: !page.files.busy
            onClicked: uploadDialog.open()
        }
    }

    ListView {
        id: entries
        objectName: "filesList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: page.files.openedName === ""
        clip: true
        model: page.files.entries
        delegate: ItemDelegate {
            id: fileEntry
            required property var modelData
            required property int index
            readonly property FilesPage page: ListView.view.parent as FilesPage
            width: ListView.view.width
            text: modelData.name
            icon.source: Qt.resolvedUrl("icons/" + (modelData.folder ? "folder" : modelData.protected ? "key" : "description") + ".svg")
            Accessible.name: modelData.name
            onClicked: fileEntry.page.files.activate(fileEntry.index)
        }
    }

    ColumnLayout {
        objectName: "openedFile"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: page.files.openedName !== ""
        RowLayout {
            Label {
                Layout.fillWidth: true
                text: page.files.openedName
                font.weight: Font.DemiBold
                elide: Text.ElideMiddle
            }
            Button {
                objectName: "closeFileButton"
                text: qsTr("Close")
                onClicked: page.files.closeFile()
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                objectName: "openedFileText"
                readOnly: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: page.files.openedText
            }
        }
    }

    Label {
        objectName: "filesMessage"
        Layout.fillWidth: true
        visible: text !== ""
        text: page.files.message
        wrapMode: Text.Wrap
        color: page.colors.onSurfaceVariant
    }

    FileDialog {
        id: uploadDialog
        objectName: "uploadFileDialog"
        fileMode: FileDialog.OpenFile
        nameFilters: page.files.uploadNameFilters
        onAccepted: page.files.upload(uploadDialog.selectedFile)
    }
}
