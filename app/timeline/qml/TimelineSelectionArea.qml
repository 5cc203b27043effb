import QtQuick
import QtQuick.Controls

// The pointer and keys of the timeline's one selection (a TimelineSelection): a drag with the mouse selects
// across entries, a click clears, Ctrl+C and the context menu's "复制" copy, "全选" selects every entry. Lay it
// over the list; presses and wheel turns still reach the list and its controls below.
Item {
    id: area
    objectName: "timelineSelectionArea"

    required property var selection

    DragHandler {
        id: drag
        target: null
        acceptedButtons: Qt.LeftButton
        acceptedDevices: PointerDevice.Mouse
        onActiveChanged: {
            if (active)
                area.selection.press(area, centroid.pressPosition.x, centroid.pressPosition.y)
        }
        onCentroidChanged: {
            if (active)
                area.selection.drag(area, centroid.position.x, centroid.position.y)
        }
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: area.selection.clear()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint) => menu.popup(area, eventPoint.position)
    }
    Shortcut {
        sequences: [StandardKey.Copy]
        enabled: area.selection.hasSelection
        onActivated: area.selection.copy()
    }

    Menu {
        id: menu
        objectName: "timelineSelectionMenu"
        MenuItem {
            objectName: "timelineCopy"
            text: "复制"
            enabled: area.selection.hasSelection
            onTriggered: area.selection.copy()
        }
        MenuItem {
            objectName: "timelineSelectAll"
            text: "全选"
            onTriggered: area.selection.selectAll()
        }
    }
}
