import QtQuick
import QtQuick.Layouts
import Dorvane

// A full-width white card with an icon above a text, both centred.
Rectangle {
    id: panel
    property int icon: 0
    property string text: ""
    implicitHeight: column.implicitHeight + 48
    radius: 10
    color: "white"
    border.color: "#E5E6EB"
    border.width: 1
    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 10
        VmIcon {
            Layout.alignment: Qt.AlignHCenter
            icon: panel.icon
            size: 28
            color: "#C9CDD4"
        }
        Text {
            objectName: "skillEmptyPanelText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: panel.text
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 13
            color: "#86909C"
        }
    }
}
