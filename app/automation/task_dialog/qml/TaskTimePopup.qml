import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Dorvane

// The time popup: an hour and a minute column (30-high rows, each starting at its chosen value), "此刻" for the
// current time and "确定", which hands the chosen "HH:mm" to the form. A tap outside closes without a choice.
Popup {
    id: popup
    objectName: "taskTimePopup"
    required property AutomationTaskDialogController form
    required property Item field
    readonly property int rowHeight: 30
    property int hourIndex: 0
    property int minuteIndex: 0
    readonly property var hours: form.hourTexts()
    readonly property var minutes: form.minuteTexts()

    parent: T.Overlay.overlay
    width: 220
    height: 282
    padding: 8
    modal: true
    dim: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 20 / 255) }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 } }

    function scrollTarget(list, index) {
        return Math.max(0, Math.min(rowHeight * index, list.contentHeight - list.height))
    }
    function place() {
        const overlay = T.Overlay.overlay
        const box = field.mapToItem(overlay, 0, 0, field.width, field.height)
        const at = form.popupPosition(box, Qt.size(overlay.width, overlay.height), height, width, false, false)
        x = at.x
        y = at.y
    }
    onAboutToShow: {
        const start = form.timePickerStart()
        hourIndex = start.hour
        minuteIndex = start.minute
        place()
    }
    onOpened: {
        hourList.contentY = scrollTarget(hourList, hourIndex)
        minuteList.contentY = scrollTarget(minuteList, minuteIndex)
    }
    // Before the columns are first laid out, the opening scroll waits for them.
    Component.onCompleted: {
        hourList.contentY = scrollTarget(hourList, hourIndex)
        minuteList.contentY = scrollTarget(minuteList, minuteIndex)
    }

    function chooseNow() {
        const now = form.currentTimeParts()
        hourIndex = now.hour
        minuteIndex = now.minute
        hourScroll.to = scrollTarget(hourList, hourIndex)
        minuteScroll.to = scrollTarget(minuteList, minuteIndex)
        hourScroll.restart()
        minuteScroll.restart()
    }
    NumberAnimation { id: hourScroll; target: hourList; property: "contentY"; duration: 220; easing.type: Easing.OutCubic }
    NumberAnimation { id: minuteScroll; target: minuteList; property: "contentY"; duration: 220; easing.type: Easing.OutCubic }

    component ValueColumn: ListView {
        id: column
        property int chosenIndex: 0
        signal chosen(int index)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
            padding: 0
            contentItem: Rectangle { implicitWidth: 4; implicitHeight: 24; radius: 2; color: "#C9CDD4" }
            background: Rectangle { implicitWidth: 4; radius: 2; color: "#F2F3F5" }
        }
        delegate: Component {
            Item {
                id: cell
                required property string modelData
                required property int index
                objectName: "taskTimeValue"
                width: column.width - 8
                height: 30
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 6
                    color: cell.index === column.chosenIndex ? "#EEF1FF"
                                                             : (cellMouse.containsMouse ? "#F7F8FA" : "transparent")
                    border.width: cell.index === column.chosenIndex ? 1 : 0
                    border.color: "#3F59FF"
                }
                Text {
                    anchors.centerIn: parent
                    text: cell.modelData
                    color: cell.index === column.chosenIndex ? "#3F59FF" : "#1F2329"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    textFormat: Text.PlainText
                }
                MouseArea {
                    id: cellMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: column.chosen(cell.index)
                }
            }
        }
    }

    background: Rectangle {
        radius: 8
        color: "#FFFFFF"
        border.width: 1
        border.color: "#E5E6EB"
    }
    contentItem: Column {
        spacing: 8
        Row {
            width: popup.availableWidth
            height: popup.availableHeight - 44
            spacing: 4
            ValueColumn {
                id: hourList
                objectName: "taskHourColumn"
                width: (parent.width - 4) / 2
                height: parent.height
                model: popup.hours
                chosenIndex: popup.hourIndex
                onChosen: (index) => popup.hourIndex = index
            }
            ValueColumn {
                id: minuteList
                objectName: "taskMinuteColumn"
                width: (parent.width - 4) / 2
                height: parent.height
                model: popup.minutes
                chosenIndex: popup.minuteIndex
                onChosen: (index) => popup.minuteIndex = index
            }
        }
        Item {
            width: popup.availableWidth
            height: 36
            Rectangle {
                objectName: "taskTimeNow"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: nowText.implicitWidth + 24
                height: 32
                radius: 6
                color: nowMouse.containsMouse ? "#F2F3F5" : "transparent"
                Text {
                    id: nowText
                    anchors.centerIn: parent
                    text: "此刻"
                    color: "#3F59FF"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    textFormat: Text.PlainText
                }
                MouseArea {
                    id: nowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: popup.chooseNow()
                }
            }
            Rectangle {
                objectName: "taskTimeConfirm"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: okText.implicitWidth + 32
                height: 32
                radius: 6
                color: "#3F59FF"
                Text {
                    id: okText
                    anchors.centerIn: parent
                    text: "确定"
                    color: "#FFFFFF"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    textFormat: Text.PlainText
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        popup.form.selectTime(popup.hours[popup.hourIndex] + ":" + popup.minutes[popup.minuteIndex])
                        popup.close()
                    }
                }
            }
        }
    }
}
