import QtQuick
import Dorvane

// One tool call: a header (icon tinted by the call's state, the view's title, an arrow when there is something
// to show) that shimmers while the call runs and toggles "tool-call:" + group id + ":" + call id in the expanded
// set; the view's input and output panels when expanded; the approval card when the call waits for it.
//
// A tool view (`renderer`) offers: iconName, hideInput, detailsInCard, titleFor(call), shouldShowOutput(call)
// and, optionally, the components headerTitle, inputPanel and outputPanel, each given `call`.
Column {
    id: callItem
    objectName: "toolCallItem"
    property var call
    property string groupId
    property var renderer: null
    property var actions: null
    property var approvalCountdown: null

    readonly property string itemKey: "tool-call:" + groupId + ":" + (call ? call.id : "")
    readonly property bool inProgress: call ? ["pending", "streaming", "awaitingApproval", "awaitingUserResponse"].indexOf(call.status) >= 0 : false
    readonly property string inputText: formatInput(call ? call.input : undefined)
    readonly property string outputText: call ? (call.resultContent !== undefined && call.resultContent !== null
                                                 ? call.resultContent : call.streamedText || "") : ""
    readonly property bool hideInput: renderer ? renderer.hideInput : false
    readonly property bool showsOutput: renderer ? renderer.shouldShowOutput(call) : outputText.trim().length > 0
    readonly property bool hasDetails: !hideInput || showsOutput
    readonly property bool expanded: hasDetails && actions !== null && actions.expandedRevision >= 0
                                     && actions.isExpanded(itemKey)
    readonly property string title: renderer ? renderer.titleFor(call)
                                             : (call && call.toolTitle && call.toolTitle.trim().length > 0
                                                ? call.toolTitle.trim()
                                                : (call && call.toolName.trim().length > 0 ? call.toolName.trim() : "工具"))

    spacing: 8
    bottomPadding: 10

    // The default view's input: a text trimmed, any other value as JSON indented by two spaces.
    function formatInput(input) {
        if (input === undefined || input === null) return ""
        if (typeof input === "string") return input.trim()
        try { return JSON.stringify(input, null, 2) } catch (e) { return String(input) }
    }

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
            ChatIcon {
                objectName: "toolCallIcon"
                anchors.verticalCenter: parent.verticalCenter
                size: 16
                name: callItem.renderer && callItem.renderer.iconName ? callItem.renderer.iconName : "tool"
                color: callItem.call && callItem.call.isError ? "#D92D20" : callItem.inProgress ? "#B54708" : "#667085"
            }
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 22 - (arrow.visible ? 18 : 0)
                sourceComponent: callItem.renderer && callItem.renderer.headerTitle ? callItem.renderer.headerTitle : plainTitle
                id: titleLoader
                onLoaded: if (callItem.renderer && callItem.renderer.headerTitle) titleLoader.item.call = Qt.binding(() => callItem.call)
            }
            ChatIcon {
                id: arrow
                objectName: "toolCallArrow"
                anchors.verticalCenter: parent.verticalCenter
                visible: callItem.hasDetails
                size: 16
                name: callItem.expanded ? "chevron-down" : "chevron-right"
                color: "#667085"
            }
        }
        HoverHandler { id: headerHover; enabled: callItem.hasDetails; cursorShape: Qt.PointingHandCursor }
        TapHandler {
            enabled: callItem.hasDetails
            onTapped: if (callItem.actions) callItem.actions.toggleExpanded(callItem.itemKey)
        }
    }

    Component {
        id: plainTitle
        Text {
            objectName: "toolCallTitle"
            text: callItem.title
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 13
            color: "#344054"
        }
    }

    Loader {
        objectName: "toolCallDetails"
        active: callItem.expanded
        visible: active
        width: callItem.width
        sourceComponent: Rectangle {
            readonly property bool framed: callItem.renderer ? callItem.renderer.detailsInCard === true : false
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
                Loader {
                    active: !callItem.hideInput
                    visible: active
                    width: parent.width
                    id: inputLoader
                    sourceComponent: callItem.renderer && callItem.renderer.inputPanel ? callItem.renderer.inputPanel : plainInput
                    onLoaded: if (callItem.renderer && callItem.renderer.inputPanel) inputLoader.item.call = Qt.binding(() => callItem.call)
                }
                Loader {
                    active: callItem.showsOutput
                    visible: active
                    width: parent.width
                    id: outputLoader
                    sourceComponent: callItem.renderer && callItem.renderer.outputPanel ? callItem.renderer.outputPanel : plainOutput
                    onLoaded: if (callItem.renderer && callItem.renderer.outputPanel) outputLoader.item.call = Qt.binding(() => callItem.call)
                }
            }
        }
    }
    Component {
        id: plainInput
        ToolTextPanel { text: callItem.inputText; lineBudget: 4 }
    }
    Component {
        id: plainOutput
        ToolTextPanel { text: callItem.outputText; lineBudget: 12 }
    }

    ApprovalInlineCard {
        objectName: "toolCallApproval"
        visible: callItem.approvalCountdown !== null
        width: callItem.width
        countdown: callItem.approvalCountdown
    }
}
