import QtQuick
import Dorvane

// The "更多" menu of a case: "重命名" (the whole case editor) and "删除案件任务", on a white card 171 wide.
DialogPanel {
    id: panel
    objectName: "caseMenuPanel"
    signal chosen(string action)

    width: 171
    height: 92
    radius: 8

    Column {
        anchors.fill: parent
        anchors.margins: 4
        spacing: 4
        Repeater {
            model: [
                { "action": "edit", "icon": 59063, "label": "重命名" },
                { "action": "delete", "icon": 59064, "label": "删除案件任务" }
            ]
            Rectangle {
                id: item
                required property var modelData
                objectName: modelData.action === "edit" ? "caseMenuEdit" : "caseMenuDelete"
                width: parent.width
                height: 40
                radius: 6
                color: itemMouse.containsMouse ? Qt.rgba(0, 0, 0, 0.04) : "transparent"
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    VmIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        icon: item.modelData.icon
                        size: 24
                        color: Qt.rgba(0, 0, 0, 0.85)
                    }
                    ShellText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.modelData.label
                        font.pixelSize: 14
                        color: Qt.rgba(0, 0, 0, 0.85)
                    }
                }
                MouseArea {
                    id: itemMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: panel.chosen(item.modelData.action)
                }
            }
        }
    }
}
