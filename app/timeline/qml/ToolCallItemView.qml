import QtQuick
import Dorvane

// One tool call: a header (the view's icon tinted by the call's state, its title, an arrow when there is something
// to show) that shimmers while the call runs and toggles "tool-call:" + group id + ":" + call id in the expanded
// set; the view's input and output panels when expanded; the approval card when the call waits for it.
//
// `toolViews` is the screen's ToolRendererRegistry; `toolView` is what it gives for this call's header (see its
// view()), and the opened item asks it for the panels. `call` is what the header reads (its id, status and error
// flag), `record` what the tool views read: the group model's shared record, so that a call's input and result
// (a Write's megabytes) are not copied into QML; a whole call map serves as both.
Column {
    id: callItem
    objectName: "toolCallItem"
    property var call
    property var record: call
    property string groupId
    property ToolRendererRegistry toolViews: null
    property var actions: null
    property var approvalCountdown: null

    readonly property var toolView: toolViews && record ? toolViews.view(record) : null
    readonly property string itemKey: "tool-call:" + groupId + ":" + (call ? call.id : "")
    readonly property bool inProgress: call ? ["pending", "streaming", "awaitingApproval", "awaitingUserResponse"].indexOf(call.status) >= 0 : false
    readonly property bool hasDetails: toolView ? toolView.hasDetails === true : false
    // Whether the key is in the expanded set: read again when the set or the key changes.
    property bool keyExpanded: false
    readonly property bool expanded: hasDetails && keyExpanded

    function refreshExpanded() { keyExpanded = actions !== null && actions.isExpanded(itemKey) }
    Component.onCompleted: refreshExpanded()
    onItemKeyChanged: refreshExpanded()
    onActionsChanged: refreshExpanded()
    Connections {
        target: callItem.actions
        function onExpandedChanged() { callItem.refreshExpanded() }
    }

    spacing: 8
    bottomPadding: 10

    ChatShimmer {
        objectName: "toolCallHeader"
        width: callItem.width
        height: 24
        shimmering: callItem.inProgress
        radius: 6

        Rectangle {
            anchors.fill: parent
            radius: 6
            color: headerHover.hovered && callItem.hasDetails ? "#F2F4F7" : "transparent"
        }
        Row {
            x: 2
            width: parent.width - 4
            height: parent.height
            spacing: 6
            ToolIcon {
                objectName: "toolCallIcon"
                anchors.verticalCenter: parent.verticalCenter
                size: 16
                name: callItem.toolView ? callItem.toolView.icon : "tool"
                color: callItem.call && callItem.call.failed ? "#D92D20" : callItem.inProgress ? "#B54708" : "#667085"
            }
            ToolHeaderTitle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 22 - (callItem.hasDetails ? 22 : 0)  // not arrow.visible, which a hidden screen clears
                header: callItem.toolView ? callItem.toolView.header : ({ kind: "plain", text: "", styledText: "" })
            }
            VmIcon {
                id: arrow
                objectName: "toolCallArrow"
                anchors.verticalCenter: parent.verticalCenter
                visible: callItem.hasDetails
                size: 16
                icon: callItem.expanded ? 59112 : 59113
                color: "#667085"
            }
        }
        HoverHandler { id: headerHover; enabled: callItem.hasDetails; cursorShape: Qt.PointingHandCursor }
        TapHandler {
            enabled: callItem.hasDetails
            onTapped: if (callItem.actions) callItem.actions.toggleExpanded(callItem.itemKey)
        }
    }

    Loader {
        objectName: "toolCallDetails"
        active: callItem.expanded
        visible: active
        width: callItem.width
        sourceComponent: Rectangle {
            id: details
            readonly property bool framed: callItem.toolView ? callItem.toolView.detailsInCard === true : false
            // Built when the call is opened, not for every call shown shut.
            readonly property var shown: callItem.toolViews.panels(callItem.record)
            width: callItem.width
            height: panels.height + (framed ? 20 : 0)
            color: framed ? "white" : "transparent"
            border.color: framed ? "#E6EAF0" : "transparent"
            radius: 8
            Column {
                id: panels
                x: parent.framed ? 10 : 0
                y: parent.framed ? 10 : 0
                width: parent.width - 2 * x
                spacing: 8
                ToolPanelView {
                    width: parent.width
                    panel: details.shown.input
                    registry: callItem.toolViews
                }
                ToolPanelView {
                    width: parent.width
                    panel: details.shown.output
                    registry: callItem.toolViews
                }
            }
        }
    }

    // Made only for the call that waits for approval: a group of a thousand calls would otherwise carry a hidden
    // card a call, and every screenful of calls would pay for laying out their texts.
    Loader {
        objectName: "toolCallApproval"
        active: callItem.approvalCountdown !== null
        visible: active
        width: callItem.width
        sourceComponent: ApprovalInlineCard {
            width: callItem.width
            countdown: callItem.approvalCountdown
        }
    }
}
