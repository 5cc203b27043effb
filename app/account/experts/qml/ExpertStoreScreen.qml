import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The expert store page: the header with its refresh button, then the spinner of a first load, the error view, or
// the list page (search field, tag chips, section title with the sort switch, and the card grid or the empty
// panel). The detail dialog shows while the controller holds one. Everything comes from `controller`.
Rectangle {
    id: screen
    objectName: "expertStoreScreen"
    property ExpertStoreController controller: null

    readonly property bool ready: controller !== null
    readonly property int pageState: ready ? controller.pageState : 0
    readonly property color accent: "#3F59FF"

    color: "#F7F8FA"

    ExpertDetailDialog {
        id: detailDialog
        detail: screen.ready ? screen.controller.detail : null
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.topMargin: 24
        anchors.bottomMargin: 24
        spacing: 20
        visible: screen.ready

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            spacing: 12
            ColumnLayout {
                spacing: 4
                Text {
                    objectName: "expertStoreTitle"
                    text: "专家"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 22
                    font.bold: true
                    color: "#1F2329"
                }
                Text {
                    objectName: "expertStoreSubtitle"
                    text: "与特定领域的专家展开更专业的对话"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 13
                    color: "#86909C"
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "expertStoreRefresh"
                width: 32
                height: 32
                radius: 6
                color: refreshArea.containsMouse ? "#F2F3F5" : "white"
                border.color: "#E5E6EB"
                border.width: 1
                VmIcon {
                    anchors.centerIn: parent
                    icon: 59101
                    size: 16
                    color: "#4E5969"
                }
                MouseArea {
                    id: refreshArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: screen.controller.refresh()
                }
                ToolTip.visible: refreshArea.containsMouse
                ToolTip.text: "刷新列表"
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                objectName: "expertStoreLoading"
                visible: screen.pageState === 0
                anchors.centerIn: parent
                width: 32
                height: 32
            }

            // The last fetch failed: its text and a retry.
            Column {
                objectName: "expertStoreError"
                visible: screen.pageState === 1
                anchors.centerIn: parent
                width: Math.min(parent.width, 520)
                spacing: 14
                VmIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: 59097
                    size: 36
                    color: "#F53F3F"
                }
                Text {
                    objectName: "expertStoreErrorText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "加载专家失败：" + (screen.ready ? screen.controller.errorText : "")
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    color: "#4E5969"
                }
                Rectangle {
                    objectName: "expertStoreRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: retryRow.implicitWidth + 28
                    height: 34
                    radius: 8
                    color: retryArea.containsMouse ? "#F5F7FF" : "white"
                    border.width: 1
                    border.color: screen.accent
                    Row {
                        id: retryRow
                        anchors.centerIn: parent
                        spacing: 6
                        VmIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            icon: 59101
                            size: 14
                            color: screen.accent
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "重试"
                            font.family: "Noto Sans CJK SC"
                            font.pixelSize: 13
                            color: screen.accent
                        }
                    }
                    MouseArea {
                        id: retryArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: screen.controller.refresh()
                    }
                }
            }

            Flickable {
                id: listPage
                objectName: "expertStoreList"
                visible: screen.pageState === 2
                anchors.fill: parent
                contentWidth: width
                contentHeight: lists.height + 24
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

                Column {
                    id: lists
                    width: listPage.width - 16
                    spacing: 16

                    // Search field: a change goes to the controller; the clear button empties it.
                    Rectangle {
                        width: lists.width
                        height: 40
                        radius: 8
                        color: "white"
                        border.width: 1
                        border.color: search.activeFocus ? screen.accent : "#E5E6EB"
                        VmIcon {
                            id: searchIcon
                            anchors.left: parent.left
                            anchors.leftMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            icon: 59116
                            size: 16
                            color: "#86909C"
                        }
                        TextField {
                            id: search
                            objectName: "expertStoreSearch"
                            anchors.left: searchIcon.right
                            anchors.right: clear.visible ? clear.left : parent.right
                            anchors.leftMargin: 4
                            anchors.rightMargin: 4
                            anchors.verticalCenter: parent.verticalCenter
                            height: 38
                            placeholderText: "搜索专家名称 / 描述"
                            placeholderTextColor: "#C9CDD4"
                            font.family: "Noto Sans CJK SC"
                            font.pixelSize: 13
                            color: "#1F2329"
                            background: null
                            selectByMouse: true
                            // Every edit goes to the controller, so the query and the field stay one text.
                            text: screen.ready ? screen.controller.query : ""
                            onTextEdited: screen.controller.setQuery(text)
                        }
                        DialogCloseButton {
                            id: clear
                            objectName: "expertStoreSearchClear"
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            visible: screen.ready && screen.controller.query !== ""
                            tooltip: "清空"
                            onActivated: screen.controller.clearQuery()
                        }
                    }

                    Flow {
                        objectName: "expertStoreTags"
                        width: lists.width
                        spacing: 8
                        visible: screen.ready && screen.controller.tags.length > 0
                        ExpertTagChip {
                            objectName: "expertTagAll"
                            label: "全部"
                            selected: screen.ready && !screen.controller.hasSelectedTag
                            onTapped: screen.controller.tapTag("")
                        }
                        Repeater {
                            model: screen.ready ? screen.controller.tags : []
                            ExpertTagChip {
                                required property string modelData
                                objectName: "expertTag"
                                label: modelData
                                selected: screen.controller.hasSelectedTag && screen.controller.selectedTag === modelData
                                onTapped: screen.controller.tapTag(modelData)
                            }
                        }
                    }

                    RowLayout {
                        width: lists.width
                        spacing: 8
                        Rectangle {
                            width: 4
                            height: 16
                            radius: 2
                            color: screen.accent
                        }
                        Text {
                            text: "全部专家"
                            font.family: "Noto Sans CJK SC"
                            font.pixelSize: 16
                            font.bold: true
                            color: "#1F2329"
                        }
                        Rectangle {
                            height: 20
                            width: countText.implicitWidth + 14
                            radius: 10
                            color: "#EEF1FF"
                            Text {
                                id: countText
                                objectName: "expertStoreCount"
                                anchors.centerIn: parent
                                text: screen.ready ? String(screen.controller.shownCount) : "0"
                                font.family: "Noto Sans CJK SC"
                                font.pixelSize: 12
                                color: screen.accent
                            }
                        }
                        Item { Layout.fillWidth: true }
                        // "最热" first, "最新" second.
                        Rectangle {
                            objectName: "expertStoreSort"
                            height: 32
                            width: sortRow.implicitWidth + 6
                            radius: 8
                            color: "#F2F3F5"
                            Row {
                                id: sortRow
                                anchors.centerIn: parent
                                spacing: 2
                                Repeater {
                                    model: [{label: "最热", sort: 1}, {label: "最新", sort: 0}]
                                    Rectangle {
                                        required property var modelData
                                        readonly property bool selected: screen.ready
                                                                         && screen.controller.sort === modelData.sort
                                        objectName: "expertSortTab"
                                        width: 56
                                        height: 26
                                        radius: 6
                                        color: selected ? "white" : "transparent"
                                        border.width: selected ? 1 : 0
                                        border.color: "#E5E6EB"
                                        Text {
                                            anchors.centerIn: parent
                                            text: modelData.label
                                            font.family: "Noto Sans CJK SC"
                                            font.pixelSize: 13
                                            font.bold: parent.selected
                                            color: parent.selected ? screen.accent : "#4E5969"
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            cursorShape: Qt.PointingHandCursor
                                            onClicked: screen.controller.setSort(modelData.sort)
                                        }
                                    }
                                }
                            }
                        }
                    }

                    Grid {
                        id: grid
                        objectName: "expertGrid"
                        visible: screen.ready && screen.controller.shownCount > 0
                        width: lists.width
                        columns: ExpertStoreRules.gridColumns(width)
                        spacing: 12
                        Repeater {
                            model: screen.ready ? screen.controller.grid : null
                            ExpertCard {
                                required property int index
                                required title
                                required name
                                required hasTitle
                                required description
                                required descriptionLines
                                required tags
                                required avatar
                                required hasUpdate
                                width: ExpertStoreRules.cardWidth(grid.width)
                                onTapped: screen.controller.openDetailAt(index)
                                onConsultRequested: screen.controller.consultAt(index)
                                onUpdateRequested: screen.controller.updateRoleAt(index)
                            }
                        }
                    }

                    // Nothing passes the filter.
                    Rectangle {
                        objectName: "expertStoreEmpty"
                        visible: screen.ready && screen.controller.shownCount === 0
                        width: lists.width
                        height: 180
                        radius: 12
                        color: "white"
                        border.width: 1
                        border.color: "#EEF0F3"
                        Column {
                            anchors.centerIn: parent
                            spacing: 12
                            VmIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                icon: 59065
                                size: 36
                                color: "#C9CDD4"
                            }
                            Text {
                                objectName: "expertStoreEmptyText"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: "没有匹配的专家，换个关键词或标签试试。"
                                font.family: "Noto Sans CJK SC"
                                font.pixelSize: 14
                                color: "#86909C"
                            }
                        }
                    }
                }
            }
        }
    }
}
