import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Dorvane

// The frequency popup: 120 wide, one 36-high row an option, opening upward from its box with left edges
// aligned; the chosen row highlighted. A tap on a row chooses it, a tap outside closes without a choice.
Popup {
    id: popup
    objectName: "taskSchedulePopup"
    required property AutomationTaskDialogController form
    required property Item field
    readonly property var options: form.scheduleOptions

    parent: T.Overlay.overlay
    width: 120
    height: 36 * options.length + 2
    padding: 1
    modal: true
    dim: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 20 / 255) }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 } }

    function place() {
        const overlay = T.Overlay.overlay
        const box = field.mapToItem(overlay, 0, 0, field.width, field.height)
        const at = form.popupPosition(box, Qt.size(overlay.width, overlay.height), height, width, true, true)
        x = at.x
        y = at.y
    }
    onAboutToShow: place()

    background: Rectangle {
        radius: 8
        color: "#FFFFFF"
        border.width: 1
        border.color: "#E5E6EB"
    }
    contentItem: Column {
        Repeater {
            model: popup.options
            delegate: Rectangle {
                id: row
                required property string modelData
                required property int index
                readonly property bool chosen: modelData === popup.form.schedule
                objectName: "taskScheduleOption"
                property string label: modelData
                width: popup.availableWidth
                height: 36
                radius: 6
                color: chosen ? "#EEF1FF" : (rowMouse.containsMouse ? "#F7F8FA" : "transparent")
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData
                    color: row.chosen ? "#3F59FF" : "#1F2329"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    font.weight: row.chosen ? Font.Medium : Font.Normal
                    textFormat: Text.PlainText
                }
                Rectangle {
                    visible: row.index < popup.options.length - 1
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    height: 1
                    color: "#F2F3F5"
                }
                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    // Choosing rebuilds the options (and this row): close first.
                    onClicked: {
                        const label = row.modelData
                        const form = popup.form
                        popup.close()
                        form.selectSchedule(label)
                    }
                }
            }
        }
    }
}
