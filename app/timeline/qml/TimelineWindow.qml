import QtQuick

// The part of an item in the timeline to build delegates for, in the item's own coordinates: the visible part of
// the timeline's list and a screen above and below it. Outside a timeline (`active` false) everything; in one but
// not placed yet, the first two screens.
QtObject {
    id: window
    property Item timeline
    property Item item

    readonly property Flickable list: timeline ? timeline.listView : null
    readonly property bool active: list !== null
    // Where the item begins in the list's content, NaN until it stands in it. Each step up reads its item's y and
    // parent, so this follows every change of the layout above the item.
    readonly property real topInList: {
        if (!list) return NaN
        let top = 0
        let at = item
        while (at && at !== list.contentItem) {
            top += at.y
            at = at.parent
        }
        return at ? top : NaN
    }
    readonly property real reach: list ? Math.max(list.height, 400) : 0
    readonly property real top: !list ? -1e9 : isNaN(topInList) ? 0 : list.contentY - topInList - reach
    readonly property real bottom: !list ? 1e9 : isNaN(topInList) ? 2 * reach
                                   : list.contentY + list.height - topInList + reach
}
