import QtQuick
import QtQuick.Controls
import Corvane.ViewModels

// A sender's initials, white, in a filled circle whose colour follows from the address.
Rectangle {
    id: avatar
    required property string address
    property real radiusSize: 20
    width: radiusSize * 2
    height: radiusSize * 2
    radius: radiusSize
    color: SenderAvatarStyle.color(address)
    Accessible.ignored: true
    Label {
        anchors.centerIn: parent
        text: SenderAvatarStyle.initials(avatar.address)
        color: "white"
        font.pixelSize: avatar.radiusSize * 0.7
        font.weight: Font.Medium
    }
}
