import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A tooltip whose text is Markdown (the help texts of buttons and actions).
ToolTip {
    id: tip
    property string markdown
    signal linkActivated(string link)
    delay: 600
    timeout: -1
    width: Math.min(implicitWidth, 520)
    contentItem: Label {
        text: tip.markdown
        textFormat: Text.MarkdownText
        wrapMode: Text.Wrap
        color: tip.Material.foreground
        onLinkActivated: (link) => tip.linkActivated(link)
    }
}
