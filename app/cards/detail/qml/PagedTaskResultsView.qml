import QtQuick
import Dorvane
import QtQuick.Layouts

// The body of a paged search panel: the states of its first page, then a header with the total, the filter
// section and the result list with its footer. The controller (a PagedTaskSearch) decides every state; the panel
// gives its texts and the delegate of one result.
Item {
    id: view

    property var controller: null
    property string missingText: ""
    property string failedText: ""
    property string searchingText: ""
    property string emptyText: ""
    property real cardSpacing: 12
    // One result: gets `item` (the result's map) and `index`.
    property Component cardDelegate: null

    readonly property string state_: controller ? controller.view : "missing"

    ResultCardDetailEmpty {
        objectName: "missingView"
        anchors.fill: parent
        visible: view.state_ === "missing"
        message: view.missingText
    }

    ResultCardDetailError {
        objectName: "failedView"
        anchors.fill: parent
        visible: view.state_ === "failed"
        message: view.failedText
        onRetry: view.controller.retry()
    }

    ResultCardDetailLoading {
        objectName: "searchingView"
        anchors.fill: parent
        visible: view.state_ === "firstLoading"
        message: view.searchingText
    }

    ColumnLayout {
        objectName: "resultsView"
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        visible: view.state_ === "results"

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "resultsTitle"
                text: "检索结果"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: "#1F2329"
            }
            Text {
                objectName: "resultsTotal"
                visible: text.length > 0
                text: view.controller ? view.controller.totalText : ""
                font.pixelSize: 12
                color: "#8F959E"
            }
            Item { Layout.fillWidth: true }
        }

        ResultCardFilterSection {
            objectName: "resultsFilter"
            Layout.fillWidth: true
            categories: view.controller ? view.controller.filterCategories : []
            selectedKeys: view.controller ? view.controller.selectedKeys : []
            onToggled: (key) => view.controller.toggleFilter(key)
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property string area: view.controller ? view.controller.listArea : "empty"

            ResultCardDetailLoading {
                objectName: "reloadingView"
                anchors.fill: parent
                visible: parent.area === "loading"
                message: "加载中..."
            }

            ResultCardDetailEmpty {
                objectName: "emptyView"
                anchors.fill: parent
                visible: parent.area === "empty"
                message: view.emptyText
            }

            ListView {
                id: list
                objectName: "resultsList"
                anchors.fill: parent
                visible: parent.area === "list"
                clip: true
                spacing: view.cardSpacing
                boundsBehavior: Flickable.StopAtBounds
                model: view.controller ? view.controller.items : null
                delegate: view.cardDelegate
                onContentYChanged: {
                    if (view.controller)
                        view.controller.scrolled(contentY - originY, Math.max(0, contentHeight - height))
                }

                footer: Item {
                    width: ListView.view ? ListView.view.width : 0
                    readonly property string kind: view.controller ? view.controller.footer : "gap"
                    height: kind === "done" ? 40 : (kind === "spinner" ? 44 : 16)

                    Spinner {
                        objectName: "footerSpinner"
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        visible: parent.kind === "spinner"
                    }
                    Text {
                        objectName: "footerText"
                        anchors.centerIn: parent
                        visible: parent.kind === "done"
                        text: view.controller ? view.controller.footerText : ""
                        font.pixelSize: 12
                        color: "#8F959E"
                    }
                }
            }
        }
    }
}
