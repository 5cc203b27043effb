import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The full text of one law over the whole window: its name, its metadata and its articles in a list that makes
// only the rows in view. The article the provision names is brought into view and marked for a while; the
// header's search bar finds text in the law and steps through the hits.
Item {
    id: dialog
    objectName: "legalProvisionContentDialog"

    property CardServices services: null
    property string factId: ""
    property string factName: ""
    property string factOrder: ""
    readonly property color accent: "#3F59FF"
    readonly property url placeholders: "qrc:/Dorvane/cards/detail/qml/"

    // Closes the page this dialog is on (the root window's topmost page).
    function close() {
        const window = dialog.Window.window
        if (window && typeof window.closePage === "function")
            window.closePage(dialog, 0)
    }

    LawContentDialogController {
        id: controller
        objectName: "lawContentController"
        services: dialog.services
        factId: dialog.factId
        factName: dialog.factName
        factOrder: dialog.factOrder
    }

    ResultCardDetailDialogShell {
        anchors.fill: parent
        title: controller.title
        icon: 59058
        accent: dialog.accent
        trailing: controller.hasContent ? searchBar : null
        onClosed: dialog.close()
        body: Loader {
            sourceComponent: controller.loading || controller.error || !controller.hasContent ? stateView : lawView
        }
    }

    Component {
        id: stateView
        Loader {
            id: placeholder
            objectName: "lawContentStateView"
            readonly property string kind: controller.loading ? "loading" : controller.error ? "failed" : "empty"
            function show() {
                if (kind === "loading")
                    setSource(dialog.placeholders + "ResultCardDetailLoading.qml", { "message": "加载中..." })
                else if (kind === "failed")
                    setSource(dialog.placeholders + "ResultCardDetailError.qml", { "message": "法条全文加载失败" })
                else
                    setSource(dialog.placeholders + "ResultCardDetailEmpty.qml", { "message": "暂无法条全文" })
            }
            onKindChanged: show()
            Component.onCompleted: show()
            Connections {
                target: placeholder.item
                ignoreUnknownSignals: true
                function onRetry() { controller.load() }
            }
        }
    }

    Component {
        id: searchBar
        RowLayout {
            objectName: "lawSearchBar"
            spacing: 8
            Rectangle {
                Layout.preferredWidth: 200
                Layout.preferredHeight: 32
                radius: 6
                color: "#FFFFFF"
                border.color: field.activeFocus ? dialog.accent : "#DCDFE6"
                VmIcon {
                    id: searchIcon
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    icon: 59116
                    size: 14
                    color: "#8F959E"
                }
                TextField {
                    id: field
                    objectName: "lawSearchField"
                    anchors.left: searchIcon.right
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    height: parent.height
                    leftPadding: 6
                    rightPadding: 8
                    placeholderText: "搜索条文"
                    font.pixelSize: 13
                    background: null
                    text: controller.query
                    onTextEdited: controller.setQuery(text)
                }
            }
            Text {
                objectName: "lawSearchCounter"
                visible: controller.query !== ""
                text: controller.counterText
                font.pixelSize: 13
                color: "#646A73"
            }
            Repeater {
                model: controller.query !== "" ? [{ "name": "lawSearchPrev", "label": "上一个" },
                                                  { "name": "lawSearchNext", "label": "下一个" }] : []
                Rectangle {
                    objectName: modelData.name
                    implicitWidth: chipLabel.implicitWidth + 20
                    implicitHeight: 28
                    radius: 14
                    color: chipMouse.containsMouse ? "#EEF1FF" : "#F2F3F5"
                    Text {
                        id: chipLabel
                        anchors.centerIn: parent
                        text: modelData.label
                        font.pixelSize: 12
                        color: "#1F2329"
                    }
                    MouseArea {
                        id: chipMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: index === 0 ? controller.goPrev() : controller.goNext()
                    }
                }
            }
        }
    }

    Component {
        id: lawView
        ListView {
            id: list
            objectName: "lawArticleList"
            clip: true
            model: controller.articles
            spacing: 12
            boundsBehavior: Flickable.StopAtBounds
            cacheBuffer: 400
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            NumberAnimation {
                id: scrollAnimation
                objectName: "lawScrollAnimation"
                target: list
                property: "contentY"
                easing.type: Easing.OutCubic
            }
            Connections {
                target: controller
                function onLayoutArticleRequested(index) {
                    scrollAnimation.stop()
                    list.positionViewAtIndex(index, ListView.Contain)
                }
                function onScrollToArticleRequested(index, alignment, durationMs) {
                    const item = list.itemAtIndex(index)
                    if (!item)
                        return
                    const top = list.originY
                    const bottom = Math.max(top, top + list.contentHeight - list.height)
                    const wanted = item.y - alignment * list.height
                    scrollAnimation.stop()
                    scrollAnimation.to = Math.max(top, Math.min(bottom, wanted))
                    scrollAnimation.duration = durationMs
                    scrollAnimation.start()
                }
            }

            header: Column {
                width: list.width
                topPadding: 24
                bottomPadding: 16
                spacing: 16
                Text {
                    objectName: "lawName"
                    x: 32
                    width: parent.width - 64
                    text: controller.lawName
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: "#1F2329"
                }
                Rectangle {
                    objectName: "lawMetadata"
                    x: 32
                    width: parent.width - 64
                    height: metaFlow.implicitHeight + 24
                    radius: 8
                    color: "#F5F6F8"
                    Flow {
                        id: metaFlow
                        x: Math.max(12, (parent.width - implicitWidthOfItems()) / 2)
                        y: 12
                        width: parent.width - 2 * x
                        spacing: 24
                        function implicitWidthOfItems() {
                            let total = 0
                            for (let i = 0; i < children.length; ++i)
                                total += children[i].width + (i > 0 ? spacing : 0)
                            return Math.min(total, parent.width - 24)
                        }
                        Repeater {
                            model: controller.metadata
                            Text {
                                objectName: "lawMetadataItem"
                                text: modelData.label + "：" + modelData.value
                                font.pixelSize: 13
                                color: "#646A73"
                            }
                        }
                    }
                }
            }

            footer: Loader {
                objectName: "lawNoArticles"
                width: list.width
                height: active ? 200 : 24
                active: controller.articleCount === 0
                Component.onCompleted: setSource(dialog.placeholders + "ResultCardDetailEmpty.qml",
                                                 { "message": "暂无条文内容" })
            }

            delegate: Item {
                id: row
                required property int index
                required property string orderHtml
                required property string contentHtml
                required property bool showOrder
                required property bool showContent
                required property int boxState
                objectName: "lawArticle"
                width: list.width
                height: box.height

                Rectangle {
                    id: box
                    objectName: "lawArticleBox"
                    x: 32
                    width: parent.width - 64
                    height: articleColumn.implicitHeight + 24
                    radius: 8
                    color: row.boxState === 2 ? "#EEF1FF" : row.boxState === 1 ? "#FFFBEF" : "#FFFFFF"
                    border.color: row.boxState === 2 ? "#3F59FF" : row.boxState === 1 ? "#FFD479" : "#EDEFF3"
                    border.width: 1
                    Column {
                        id: articleColumn
                        x: 16
                        y: 12
                        width: parent.width - 32
                        spacing: 6
                        TextEdit {
                            objectName: "lawArticleOrder"
                            width: parent.width
                            visible: row.showOrder
                            text: row.orderHtml
                            textFormat: TextEdit.RichText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 14
                            font.weight: Font.Bold
                            color: "#1F2329"
                        }
                        TextEdit {
                            objectName: "lawArticleContent"
                            width: parent.width
                            visible: row.showContent
                            text: row.contentHtml
                            textFormat: TextEdit.RichText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 14
                            color: "#1F2329"
                        }
                    }
                }
            }
        }
    }
}
