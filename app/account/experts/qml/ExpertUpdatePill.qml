import QtQuick
import QtQuick.Controls.Basic
import Dorvane

// The small "可更新" pill of a card whose expert offers a newer role file; a tap fetches it.
Rectangle {
    id: pill
    signal tapped()

    objectName: "expertUpdatePill"
    width: pillRow.implicitWidth + 12
    height: 20
    radius: 10
    color: area.containsMouse ? "#E0E6FF" : "#EEF1FF"
    border.width: 1
    border.color: "#C9D2FF"
    Row {
        id: pillRow
        anchors.centerIn: parent
        spacing: 2
        ExpertUpgradeIcon {
            anchors.verticalCenter: parent.verticalCenter
            size: 12
            color: "#3F59FF"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "可更新"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 11
            color: "#3F59FF"
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: pill.tapped()
    }
    ToolTip.visible: area.containsMouse
    ToolTip.text: "有新版本，点击更新"
}
