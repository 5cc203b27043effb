import QtQuick
import QtQuick.Controls
import Dorvane

// The view of one conversation. `screen` gives what it shows (a ChatScreen in the application, a fake in
// tests): the welcome page of a new conversation, or the title bar, the timeline, the retry bar and the
// composer or question overlay. All decisions are the screen's; this file lays them out.
FocusScope {
    id: root
    objectName: "chatScreenView"
    property var screen: null
    property bool active: false
    readonly property bool draftView: screen ? !!screen.isDraftView : true
    readonly property var search: screen ? screen.search : null
    readonly property real windowWidth: width
    property bool dragging: false

    function field(name, fallback) { return screen && screen[name] !== undefined && screen[name] !== null ? screen[name] : fallback }

    Rectangle { anchors.fill: parent; color: "white" }

    ToolRendererRegistry {
        id: toolViews
        urlOpener: root.field("urlOpener", null)
    }

    // The welcome page of a new conversation.
    Item {
        id: welcome
        objectName: "welcomePage"
        anchors.fill: parent
        visible: root.draftView

        Flickable {
            anchors.fill: parent
            anchors.bottomMargin: 40
            contentHeight: Math.max(height, welcomeColumn.implicitHeight + 48)
            clip: true
            Column {
                id: welcomeColumn
                width: Math.min(768, parent.width - 48)
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(24, (parent.height - implicitHeight) / 2 - 24)
                spacing: 24
                WelcomePlaceholder { anchors.horizontalCenter: parent.horizontalCenter }
                Loader {
                    width: parent.width
                    active: root.draftView
                    sourceComponent: composerComponent
                    property bool isDraftBar: true
                }
                DraftSuggestionChips {
                    width: parent.width
                    source: root.field("suggestions", null)
                    onChosen: function(question) { if (root.screen && root.screen.chooseSuggestion) root.screen.chooseSuggestion(question) }
                }
            }
        }
        Text {
            objectName: "draftDisclaimer"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            anchors.horizontalCenter: parent.horizontalCenter
            text: "AI生成内容仅供参考，不构成法律意见，请咨询专业律师。"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 12
            color: "#A6ABB3"
        }
        DropArea {
            anchors.fill: parent
            enabled: root.draftView
            onEntered: root.dragging = true
            onExited: root.dragging = false
            onDropped: function(drop) {
                root.dragging = false
                const paths = []
                for (const url of drop.urls) {
                    const path = decodeURIComponent(url.toString().replace(/^file:\/\//, ""))
                    if (path.trim().length > 0) paths.push(path)
                }
                const composer = root.field("composer", null)
                if (composer) composer.appendDroppedPaths(paths)
            }
        }
        ChatDropOverlay {
            anchors.fill: parent
            visible: root.dragging || root.field("showsDropOverlay", false)
        }
    }

    // The right sidebar beside a conversation (never on the welcome page).
    ChatRightSidebar {
        id: rightSidebar
        anchors.right: parent.right
        height: parent.height
        width: visible ? 360 : 0
        visible: !root.draftView && root.field("rightSidebarVisible", false)
    }

    // The conversation.
    ColumnLayoutLite {
        anchors.left: parent.left
        anchors.right: rightSidebar.left
        height: parent.height
        visible: !root.draftView

        SessionTitleBar {
            id: titleBar
            width: parent.width
            title: root.field("title", "")
            showSidebarButton: !root.field("rightSidebarVisible", false)
            searchOpen: root.search ? root.search.isOpen : false
            counterText: root.search ? root.search.counterText : "0/0"
            hasMatches: root.search ? root.search.matchCount > 0 : false
            replaying: root.field("replaying", false)
            canReplay: root.field("canReplay", false)
            onSearchRequested: if (root.screen && root.screen.openSearch) root.screen.openSearch()
            onSidebarRequested: if (root.screen && root.screen.showRightSidebar) root.screen.showRightSidebar()
            searchBar.onQueryEdited: function(text) { if (root.screen && root.screen.updateQuery) root.screen.updateQuery(text) }
            searchBar.onNextRequested: if (root.search) root.search.goToMatch(1)
            searchBar.onPreviousRequested: if (root.search) root.search.goToMatch(-1)
            searchBar.onCloseRequested: if (root.screen && root.screen.closeSearch) root.screen.closeSearch()
            Component.onCompleted: if (root.search) searchBar.query = root.search.query
        }
        ChatTimelineView {
            width: parent.width
            height: parent.height - titleBar.height - (retry.visible ? retry.height : 0)
                    - (bottomArea.visible ? bottomArea.height : 0) - (question.visible ? question.height : 0)
            entries: root.field("entries", null)
            loadingHistory: root.field("loadingHistory", false)
            replaying: root.field("replaying", false)
            approvalCountdown: root.field("approvalCountdown", null)
            actions: root.field("timelineActions", null)
            toolRenderers: toolViews
        }
        RetryRunBar {
            id: retry
            width: parent.width
            visible: root.field("runFailed", false)
            modelLabel: root.field("modelLabel", "")
            onRetryRequested: if (root.screen && root.screen.retry) root.screen.retry()
        }
        Loader {
            id: bottomArea
            width: parent.width
            visible: !root.field("questionState", null)
            active: !root.draftView
            sourceComponent: composerComponent
            property bool isDraftBar: false
        }
        QuestionOverlay {
            id: question
            width: parent.width
            state: root.field("questionState", null)
            maxWidth: ChatLayout.contentMaxWidth(root.windowWidth)
            sidePadding: ChatLayout.paddingHorizontal(root.windowWidth)
            bottomPadding: ChatLayout.paddingVertical(root.windowWidth)
        }
    }

    Component {
        id: composerComponent
        ChatInputBar {
            composer: root.field("composer", null)
            isDraft: parent ? parent.isDraftBar : false
            enableDropTarget: !isDraft
            sidePadding: ChatLayout.paddingHorizontal(root.windowWidth)
            bottomPadding: ChatLayout.paddingVertical(root.windowWidth)
            leading: Row {
                spacing: 8
                ConfigChip {
                    objectName: "expertChip"
                    iconName: "expert"
                    label: root.field("expertLabel", "选择专家")
                    enabled: !root.field("busy", false)
                    open: root.field("expertPopupOpen", false)
                }
                ConfigChip {
                    objectName: "folderChip"
                    iconName: "folder"
                    label: root.field("folderLabel", "选择工作空间")
                    tip: root.field("folderTip", label)
                    hasAction: root.draftView
                    enabled: !root.field("busy", false)
                    open: root.field("folderPopupOpen", false)
                }
            }
            trailing: ConfigChip {
                objectName: "modelChip"
                iconName: "model"
                label: root.field("modelChipLabel", "未选择模型")
                tip: "选择模型"
                bordered: false
                enabled: !root.field("busy", false)
                open: root.field("modelPopupOpen", false)
            }
        }
    }
}
