import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Dorvane

// The model menu over the chip: one 34-high entry a model (icon, name, a green check for the chosen one), or the
// disabled "暂无可用模型"; it opens without animation, its bottom 8 above the chip's top.
Popup {
    id: menu
    objectName: "taskModelMenu"
    required property AutomationTaskDialogController form
    required property Item chip
    readonly property var entries: form.modelEntries

    // Wide enough for the longest name (icon, gaps and check around it), from 220 to 280.
    readonly property real longestLabel: {
        let widest = 0
        for (let i = 0; i < entries.length; ++i)
            widest = Math.max(widest, labelMetrics.advanceWidth(entries[i].label))
        return widest
    }
    FontMetrics {
        id: labelMetrics
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 13
    }

    parent: T.Overlay.overlay
    width: Math.max(220, Math.min(280, Math.ceil(longestLabel) + 2 * padding + 60))
    height: form.menuHeight(entries.length)
    padding: 8
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

    function place() {
        const overlay = T.Overlay.overlay
        const at = chip.mapToItem(overlay, 0, 0)
        x = Math.max(8, Math.min(at.x, overlay.width - width - 8))
        y = Math.max(8, at.y - height - 8)
    }
    onAboutToShow: place()

    background: Rectangle {
        radius: 8
        color: "#FFFFFF"
        border.width: 1
        border.color: "#E5E6EB"
    }
    contentItem: Item {
        Text {
            objectName: "taskModelMenuEmpty"
            visible: menu.entries.length === 0
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "暂无可用模型"
            color: "#C9CDD4"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 13
            textFormat: Text.PlainText
        }
        ListView {
            anchors.fill: parent
            visible: menu.entries.length > 0
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: menu.entries
            ScrollBar.vertical: ScrollBar { width: 4 }
            delegate: Rectangle {
                id: entry
                required property var modelData
                objectName: "taskModelEntry"
                property string label: modelData.label
                property bool chosen: modelData.chosen
                width: ListView.view.width
                height: 34
                radius: 6
                color: entryMouse.containsMouse ? "#F7F8FA" : "transparent"
                TaskModelIcon {
                    id: entryIcon
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    size: 14
                    source: entry.modelData.iconUrl
                }
                Text {
                    anchors.left: entryIcon.right
                    anchors.leftMargin: 8
                    anchors.right: check.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.label
                    elide: Text.ElideRight
                    color: "#1F2329"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 13
                    textFormat: Text.PlainText
                }
                VmIcon {
                    id: check
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    visible: entry.chosen
                    icon: 59089
                    size: 14
                    color: "#1EA26E"
                }
                MouseArea {
                    id: entryMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    // Choosing rebuilds the entries (and this one): close first.
                    onClicked: {
                        const id = entry.modelData.id
                        const form = menu.form
                        menu.close()
                        form.selectModel(id)
                    }
                }
            }
        }
    }
}
