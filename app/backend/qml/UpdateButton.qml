import QtQuick
import QtQuick.Controls.Basic

// The buttons of the update views: filled for the main action, outlined otherwise.
Button {
    id: control
    property bool primary: true

    implicitHeight: 36
    leftPadding: 18
    rightPadding: 18
    font.pixelSize: 14
    contentItem: Text {
        text: control.text
        font: control.font
        color: control.primary ? "#FFFFFF" : "#1F2329"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 8
        color: control.primary ? (control.down ? "#2F4BB8" : "#3A5BD9") : (control.down ? "#F2F3F5" : "#FFFFFF")
        border.color: control.primary ? "transparent" : "#DCDFE6"
    }
}
