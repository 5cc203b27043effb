import QtQuick
import QtQuick.Controls

// The bar over a conversation: its title, the search (a button, or the open search bar), the replay action and,
// while the right sidebar is hidden, the button that shows it.
Rectangle {
    id: root
    objectName: "sessionTitleBar"
    property string title: ""
    property bool showSidebarButton: true
    property bool searchOpen: false
    property string counterText: "0/0"
    property bool hasMatches: false
    property bool replaying: false
    property bool canReplay: false
    // The search (ChatConversationSearchController), whose requests the open bar's field follows.
    property var search: null
    // The query the search bar shows when it opens.
    property string searchQuery: ""
    // The open search bar (null while the search is closed: a kept conversation builds none).
    readonly property Item searchBar: searchLoader.item
    signal sidebarRequested()
    signal searchRequested()
    signal replayToggled()
    signal searchQueryEdited(string text)
    signal searchNextRequested()
    signal searchPreviousRequested()
    signal searchCloseRequested()

    height: 48
    color: "white"
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#E8EAED" }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Loader {
            id: searchLoader
            active: root.searchOpen
            visible: active
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: ChatConversationSearchBar {
                search: root.search
                counterText: root.counterText
                hasMatches: root.hasMatches
                Component.onCompleted: query = root.searchQuery
                onQueryEdited: function(text) { root.searchQueryEdited(text) }
                onNextRequested: root.searchNextRequested()
                onPreviousRequested: root.searchPreviousRequested()
                onCloseRequested: root.searchCloseRequested()
            }
        }
        ToolButtonIcon {
            objectName: "openSearchButton"
            visible: !root.searchOpen
            icon: 59116
            tip: "对话内搜索（⌘F / Ctrl+F）"
            onClicked: root.searchRequested()
        }
        ToolButtonIcon {
            objectName: "replayButton"
            icon: root.replaying ? 59087 : 59093
            tip: root.replaying ? "停止重放（Esc）" : "重放当前对话（⌘⇧R / Ctrl+Shift+R）"
            enabled: root.replaying || root.canReplay
            onClicked: root.replayToggled()
        }
        ToolButtonIcon {
            objectName: "showSidebarButton"
            visible: root.showSidebarButton
            icon: 59114
            tip: "显示侧边栏"
            onClicked: root.sidebarRequested()
        }
    }

    Text {
        objectName: "sessionTitle"
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: actions.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: "#1F2329"
    }
}
