import QtQuick
import QtQuick.Layouts
import Dorvane

// The way back to the list: a left chevron and "技能".
Item {
    id: link
    signal activated()
    objectName: "skillBackLink"
    implicitWidth: row.implicitWidth
    implicitHeight: 28
    RowLayout {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        VmIcon {
            icon: 59113
            size: 16
            rotation: 180
            color: area.containsMouse ? "#3F59FF" : "#4E5969"
        }
        Text {
            text: "技能"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
            color: area.containsMouse ? "#3F59FF" : "#4E5969"
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
