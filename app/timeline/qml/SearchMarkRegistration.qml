import QtQuick
import Dorvane

// Keeps the search's active mark registered in the timeline's registry while `item` (a text item of this entry)
// shows it at `position`, so the search can reveal it; an entry without the mark leaves another's registration.
QtObject {
    id: registration
    property Item timeline
    property var search: null
    property Item item: null
    property int position: -1

    property Item registered: null
    property string registeredKey: ""

    function sync() {
        if (!timeline || !timeline.entryItems) return
        if (registered && (registered !== item || position < 0 || !search)) release()
        if (search && item && position >= 0) {
            registeredKey = search.activeMarkKey
            timeline.entryItems.registerItem(registeredKey, item, position)
            registered = item
        }
    }
    function release() {
        if (registered && timeline && timeline.entryItems) timeline.entryItems.unregisterItem(registeredKey, registered)
        registered = null
    }
    onItemChanged: sync()
    onPositionChanged: sync()
    onSearchChanged: sync()
    Component.onCompleted: sync()
    Component.onDestruction: release()
}
