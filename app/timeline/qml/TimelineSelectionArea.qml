import QtQuick
import QtQuick.Controls
import Dorvane

// The pointer and keys of the timeline's one selection (`selection`, a TimelineSelection): a drag that starts
// on text selects across entries, a click on text clears, Ctrl+C and the context menu's "复制" copy, "全选"
// selects every entry. It holds the list (`flickable`, declared inside it) and only watches the presses on their
// way to the rows: buttons, chips, links, the wheel and the list's own dragging work as without it.
TimelinePointerSelection {
    id: area
    objectName: "timelineSelectionArea"

    onContextMenuRequested: (x, y) => menu.popup(area, x, y)

    Shortcut {
        sequences: [StandardKey.Copy]
        enabled: area.selection !== null && area.selection.hasSelection
        onActivated: area.selection.copy()
    }

    Menu {
        id: menu
        objectName: "timelineSelectionMenu"
        MenuItem {
            objectName: "timelineCopy"
            text: "复制"
            enabled: area.selection !== null && area.selection.hasSelection
            onTriggered: area.selection.copy()
        }
        MenuItem {
            objectName: "timelineSelectAll"
            text: "全选"
            enabled: area.selection !== null
            onTriggered: area.selection.selectAll()
        }
    }
}
