import QtQuick

// While the history loads: twice a user bubble and an assistant message, all shimmering.
Item {
    id: skeleton
    property real sidePadding: 24
    readonly property real columnWidth: Math.max(0, Math.min(860, width - 2 * sidePadding))

    Column {
        x: (skeleton.width - skeleton.columnWidth) / 2
        y: 30
        width: skeleton.columnWidth
        spacing: 54
        Repeater {
            model: 2
            delegate: Column {
                width: parent.width
                spacing: 40
                Item {
                    width: parent.width
                    height: 26
                    ChatShimmerBlock { objectName: "skeletonUserBubble"; anchors.right: parent.right; width: parent.width * 0.15; height: 26 }
                }
                Column {
                    width: parent.width
                    spacing: 16
                    Row {
                        spacing: 14
                        ChatShimmerBlock { width: 30; height: 30; radius: 15 }
                        ChatShimmerBlock { width: 100; height: 15; anchors.verticalCenter: parent.verticalCenter }
                    }
                    Column {
                        width: parent.width
                        spacing: 10
                        Repeater {
                            model: [1.0, 0.78, 0.5]
                            delegate: ChatShimmerBlock {
                                objectName: "skeletonLine"
                                required property var modelData
                                width: parent.width * modelData
                                height: 17
                            }
                        }
                    }
                }
            }
        }
    }
}
