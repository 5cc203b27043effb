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
    readonly property var bar: field("configBar", null)
    readonly property int expertPopup: 1  // ChatConfigBar.Popup
    readonly property int folderPopup: 2
    readonly property int modelPopup: 3
    readonly property int openPopup: bar ? bar.openPopup : 0
    property Item expertChip: null
    property Item folderChip: null
    property Item modelChip: null

    // Through the screen, which also reveals the match in the timeline.
    function goToMatch(step) {
        if (screen && screen.goToMatch) screen.goToMatch(step)
        else if (search) search.goToMatch(step)
    }
    function field(name, fallback) { return screen && screen[name] !== undefined && screen[name] !== null ? screen[name] : fallback }

    Rectangle { anchors.fill: parent; color: "white" }

    // Keys that reach the screen unhandled (Control+F, the open search's Enter, Shift+Enter and Escape, the replay's
    // Control+Shift+R and Escape): the screen decides.
    Keys.onPressed: function(event) {
        if (root.screen && root.screen.handleKey) event.accepted = root.screen.handleKey(event.key, event.modifiers, event.isAutoRepeat)
    }

    ToolRendererRegistry {
        id: toolViews
        urlOpener: root.field("urlOpener", null)
    }

    // The welcome page of a new conversation; built only for a draft, so a kept conversation carries none of it.
    Item {
        id: welcome
        objectName: "welcomePage"
        anchors.fill: parent
        visible: root.draftView

        Loader {
            anchors.fill: parent
            active: root.draftView
            sourceComponent: Item {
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
                        const composer = root.field("composer", null)
                        if (composer) composer.appendDroppedUrls(drop.urls)
                    }
                }
                ChatDropOverlay {
                    anchors.fill: parent
                    visible: root.dragging || root.field("showsDropOverlay", false)
                }
            }
        }
    }

    // The right sidebar beside a conversation (never on the welcome page). Its slot keeps the width the sidebar's
    // state holds (its resize handle changes it) whether or not the screen is visible: hiding the screen must not
    // widen the conversation and lay the timeline out again. The sidebar itself, with its panels, previews and their
    // polling, is built only while this screen is on screen; they all read the state shared by every screen.
    Item {
        id: rightSidebar
        objectName: "rightSidebarSlot"
        readonly property var sidebarState: root.field("cards", null) ? root.field("cards", null).sidebar : null
        readonly property bool shown: !root.draftView && root.field("rightSidebarVisible", false)
        anchors.right: parent.right
        height: parent.height
        width: shown ? (sidebarState ? sidebarState.width : 450) : 0
        Loader {
            anchors.fill: parent
            active: rightSidebar.shown && root.visible
            sourceComponent: ChatRightSidebar { services: root.field("cards", null) }
        }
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
            search: root.search
            showSidebarButton: !root.field("rightSidebarVisible", false)
            searchOpen: root.search ? root.search.isOpen : false
            counterText: root.search ? root.search.counterText : "0/0"
            hasMatches: root.search ? root.search.matchCount > 0 : false
            replaying: root.field("replaying", false)
            canReplay: root.field("canReplay", false)
            onSearchRequested: if (root.screen && root.screen.openSearch) root.screen.openSearch()
            onReplayToggled: if (root.screen && root.screen.toggleReplay) root.screen.toggleReplay()
            onSidebarRequested: if (root.screen && root.screen.showRightSidebar) root.screen.showRightSidebar()
            searchQuery: root.search ? root.search.query : ""
            onSearchQueryEdited: function(text) { if (root.screen && root.screen.updateQuery) root.screen.updateQuery(text) }
            onSearchNextRequested: root.goToMatch(1)
            onSearchPreviousRequested: root.goToMatch(-1)
            onSearchCloseRequested: if (root.screen && root.screen.closeSearch) root.screen.closeSearch()
        }
        // The rows' own conditions, not their `visible`: a hidden screen hides them all, and a height that followed
        // that would lay the list out again, with another cache buffer, at every switch between conversations.
        // Built while the screen draws (`drawn`); made again when it is shown, the screen puts the reader back.
        Loader {
            id: timelineSlot
            objectName: "timelineSlot"
            width: parent.width
            height: parent.height - titleBar.height - (retry.shown ? retry.height : 0)
                    - (bottomArea.shown ? bottomArea.height : 0) - (question.count > 0 ? question.height : 0)
            active: root.field("drawn", true)
            sourceComponent: timelineComponent
            onLoaded: if (root.screen && root.screen.timelineBuilt) root.screen.timelineBuilt()
        }

        RetryRunBar {
            id: retry
            readonly property bool shown: root.field("runFailed", false)
            width: parent.width
            visible: shown
            message: root.field("retryMessage", "")
            onRetryRequested: if (root.screen && root.screen.retry) root.screen.retry()
        }
        Loader {
            id: bottomArea
            readonly property bool shown: !root.field("questionState", null)
            width: parent.width
            visible: shown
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
        id: timelineComponent
        ChatTimelineView {
            width: timelineSlot.width
            height: timelineSlot.height
            timelineModel: root.field("timeline", null)
            loadingHistory: root.field("loadingHistory", false)
            replaying: root.field("replaying", false)
            approvalCountdown: root.field("approvalCountdown", null)
            actions: root.field("timelineActions", null)
            cards: root.field("cards", null)
            toolRenderers: toolViews
            controllers: root.field("timelineControllers", null)
            search: root.search
            shown: root.active && root.field("drawnAround", true)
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
                    icon: 59065
                    label: root.field("expertLabel", "选择专家")
                    enabled: !root.field("busy", false)
                    open: root.openPopup === root.expertPopup
                    onTapped: if (root.bar) root.bar.toggle(root.expertPopup)
                    Component.onCompleted: root.expertChip = this
                }
                ConfigChip {
                    objectName: "folderChip"
                    icon: 59062
                    label: root.field("folderLabel", "选择工作空间")
                    tip: root.field("folderTip", label)
                    hasAction: root.draftView
                    enabled: !root.field("busy", false)
                    open: root.openPopup === root.folderPopup
                    onTapped: if (root.bar) root.bar.toggle(root.folderPopup)
                    Component.onCompleted: root.folderChip = this
                }
            }
            trailing: ConfigChip {
                objectName: "modelChip"
                icon: 59102
                label: root.field("modelChipLabel", "未选择模型")
                tip: "选择模型"
                bordered: false
                enabled: !root.field("busy", false)
                open: root.openPopup === root.modelPopup
                onTapped: if (root.bar) root.bar.toggle(root.modelPopup)
                Component.onCompleted: root.modelChip = this
            }
        }
    }

    // The configuration bar's popups, over the whole view: a tap outside the card closes the open one. Where a
    // card opens is ChatPopupPlacement's, from the chip's rectangle in this layer and the layer's size.
    Item {
        id: popupLayer
        objectName: "popupLayer"
        anchors.fill: parent
        z: 100
        visible: root.openPopup !== 0

        function chipRect(chip) {
            // Depends on the layer's size, so the card follows the chip when the view is resized.
            if (!chip || width <= 0 || height <= 0) return Qt.rect(0, 0, 0, 0)
            const at = chip.mapToItem(popupLayer, 0, 0)
            return Qt.rect(at.x, at.y, chip.width, chip.height)
        }

        MouseArea {
            objectName: "popupDismissArea"
            anchors.fill: parent
            onPressed: if (root.bar) root.bar.close()
        }

        Loader {
            active: root.openPopup === root.expertPopup
            sourceComponent: ExpertPopupContent {
                readonly property var where: ChatPopupPlacement.chipPopup(popupLayer.chipRect(root.expertChip),
                        Qt.size(popupLayer.width, popupLayer.height), 278, root.bar.expertDesiredHeight,
                        root.bar.expertDesiredHeight)
                x: where.x
                y: where.y
                maxHeight: where.maxHeight
                experts: root.bar.expertRows
                selectedId: root.bar.selectedExpertId
                onChosen: function(expertId) { root.bar.chooseExpert(expertId) }
                onBrowseAll: root.bar.browseAllExperts()
            }
        }
        Loader {
            active: root.openPopup === root.folderPopup
            sourceComponent: FolderPopupContent {
                id: folderContent
                readonly property var where: ChatPopupPlacement.chipPopup(popupLayer.chipRect(root.folderChip),
                        Qt.size(popupLayer.width, popupLayer.height), 262, root.bar.folderDesiredHeight,
                        root.bar.folderDesiredHeight)
                x: where.x
                y: where.y
                maxHeight: where.maxHeight
                cases: root.bar.caseRows
                selectedCaseId: root.bar.selectedCaseId
                defaultSelected: root.bar.defaultFolderSelected
                onQueryEdited: function(text) { root.bar.folderQuery = text }
                // The field shows the bar's query also when it was set from elsewhere.
                Component.onCompleted: query = root.bar.folderQuery
                Connections {
                    target: root.bar
                    function onPopupChanged() { if (folderContent.query !== root.bar.folderQuery) folderContent.query = root.bar.folderQuery }
                }
                onCaseChosen: function(caseId) { root.bar.chooseCase(caseId) }
                onDefaultChosen: root.bar.chooseDefaultFolder()
                onPickLocal: root.bar.pickLocalFolder()
            }
        }
        Loader {
            active: root.openPopup === root.modelPopup
            sourceComponent: ModelMenuContent {
                readonly property rect chip: popupLayer.chipRect(root.modelChip)
                listWidth: ChatPopupPlacement.modelListWidth(chip.width)
                listHeight: ChatPopupPlacement.modelListHeight(models.length)
                placement: ChatPopupPlacement.modelMenu(chip, Qt.size(popupLayer.width, popupLayer.height),
                        listWidth, listHeight, root.bar.hoveredModelIndex, root.bar.flyoutHeight)
                x: placement.x
                y: placement.y
                models: root.bar.modelRows
                hoveredIndex: root.bar.hoveredModelIndex
                flyout: root.bar.flyout || null
                onModelChosen: function(modelId) { root.bar.chooseModel(modelId) }
                onHovered: function(index) { root.bar.hoverModel(index) }
                onThinkingSwitched: function(on) { root.bar.switchThinking(on) }
                onLevelChosen: function(level) { root.bar.chooseThinkingLevel(level) }
            }
        }
    }
}
