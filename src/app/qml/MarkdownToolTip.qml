import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A tooltip whose text is Markdown: what HelpToolTip shows.
ToolTip {
    id: tip
    property string markdown
    delay: 600
    timeout: -1
    width: Math.min(implicitWidth, 520)
    contentItem: Label {
        objectName: "helpToolTip"
        text: tip.markdown
        textFormat: Text.MarkdownText
        wrapMode: Text.Wrap
        color: tip.Material.foreground
    }
}
