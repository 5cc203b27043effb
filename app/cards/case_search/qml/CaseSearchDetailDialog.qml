import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// One court case over the whole window: its heading, sections with their AI summaries, and the similar cases the
// backend recommends, through which the user walks from case to case.
Item {
    id: dialog
    objectName: "caseSearchDetailDialog"

    property CardServices services: null
    property string caseId: ""
    property string caseName: ""
    readonly property color accent: "#3F59FF"
    readonly property url placeholders: "qrc:/Dorvane/cards/detail/qml/"

    // Closes the page this dialog is on (the root window's topmost page).
    function close() {
        const window = dialog.Window.window
        if (window && typeof window.closePage === "function")
            window.closePage(dialog, 150)
    }

    CaseDetailDialogController {
        id: controller
        objectName: "caseDetailController"
        services: dialog.services
        caseId: dialog.caseId
        caseName: dialog.caseName
        onScrollToTopRequested: if (body.item && body.item.flick) body.item.flick.contentY = 0
    }

    ResultCardDetailDialogShell {
        anchors.fill: parent
        title: controller.title
        icon: 59049
        accent: dialog.accent
        onClosed: dialog.close()
        body: Loader {
            id: body
            sourceComponent: controller.loading || controller.failed || !controller.hasDetail ? stateView : caseView
        }
    }

    Component {
        id: stateView
        Loader {
            id: placeholder
            objectName: "caseDetailStateView"
            readonly property string kind: controller.loading ? "loading" : controller.failed ? "failed" : "empty"
            function show() {
                if (kind === "loading")
                    setSource(dialog.placeholders + "ResultCardDetailLoading.qml", { "message": "加载中..." })
                else if (kind === "failed")
                    setSource(dialog.placeholders + "ResultCardDetailError.qml", { "message": "类案明细加载失败" })
                else
                    setSource(dialog.placeholders + "ResultCardDetailEmpty.qml", { "message": "暂无类案明细" })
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

    component KeywordTag: Rectangle {
        property string text: ""
        width: tagLabel.implicitWidth + 16
        height: 22
        radius: 11
        color: "#EEF3FF"
        Text {
            id: tagLabel
            anchors.centerIn: parent
            text: parent.text
            font.pixelSize: 12
            color: dialog.accent
        }
    }

    Component {
        id: caseView
        Item {
            property alias flick: flick
            Flickable {
                id: flick
                objectName: "caseDetailScroll"
                anchors.fill: parent
                contentWidth: width
                contentHeight: column.implicitHeight + 48
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

                ColumnLayout {
                    id: column
                    x: 32
                    y: 24
                    width: flick.width - 64
                    spacing: 16

                    Text {
                        objectName: "caseDetailName"
                        Layout.fillWidth: true
                        text: controller.headerName
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                        color: "#1F2329"
                    }
                    Text {
                        objectName: "caseDetailInfo"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: controller.headerInfo
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: "#646A73"
                    }
                    Flow {
                        objectName: "caseDetailKeywords"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: column.width
                        visible: controller.keyWords.length > 0
                        spacing: 8
                        Repeater {
                            model: controller.keyWords
                            KeywordTag { text: modelData }
                        }
                    }

                    Repeater {
                        model: controller.sections
                        ColumnLayout {
                            objectName: "caseDetailSection"
                            Layout.fillWidth: true
                            spacing: 10
                            Text {
                                Layout.fillWidth: true
                                visible: modelData.title !== ""
                                text: modelData.title
                                wrapMode: Text.Wrap
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                color: dialog.accent
                            }
                            Rectangle {
                                objectName: "caseDetailSummary"
                                Layout.fillWidth: true
                                visible: modelData.summary !== ""
                                implicitHeight: summaryColumn.implicitHeight + 24
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: "#F4EEFF" }
                                    GradientStop { position: 1; color: "#FBF8FF" }
                                }
                                Rectangle { width: 3; height: parent.height; color: "#8A5CF6" }
                                ColumnLayout {
                                    id: summaryColumn
                                    x: 16
                                    y: 12
                                    width: parent.width - 32
                                    spacing: 6
                                    RowLayout {
                                        spacing: 6
                                        VmIcon { icon: 59076; size: 14; color: "#8A5CF6" }
                                        Text {
                                            text: "AI 总结"
                                            font.pixelSize: 13
                                            font.weight: Font.DemiBold
                                            color: "#8A5CF6"
                                        }
                                    }
                                    TextEdit {
                                        Layout.fillWidth: true
                                        text: modelData.summary
                                        readOnly: true
                                        selectByMouse: true
                                        wrapMode: TextEdit.Wrap
                                        font.pixelSize: 14
                                        color: "#1F2329"
                                        textFormat: TextEdit.PlainText
                                    }
                                }
                            }
                            Rectangle {
                                objectName: "caseDetailContent"
                                Layout.fillWidth: true
                                visible: modelData.content !== ""
                                implicitHeight: contentText.implicitHeight + 24
                                color: "#F7F8FA"
                                Rectangle { width: 3; height: parent.height; color: dialog.accent }
                                TextEdit {
                                    id: contentText
                                    objectName: "caseDetailContentText"
                                    x: 16
                                    y: 12
                                    width: parent.width - 32
                                    text: modelData.content
                                    readOnly: true
                                    selectByMouse: true
                                    persistentSelection: true
                                    wrapMode: TextEdit.Wrap
                                    font.pixelSize: 14
                                    color: "#1F2329"
                                    textFormat: TextEdit.PlainText
                                }
                            }
                        }
                    }
                    Loader {
                        objectName: "caseDetailNoSections"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 160
                        active: controller.sections.length === 0
                        visible: active
                        Component.onCompleted: setSource(dialog.placeholders + "ResultCardDetailEmpty.qml",
                                                         { "message": "暂无详情数据" })
                    }

                    Spinner {
                        objectName: "similarCasesSpinner"
                        Layout.alignment: Qt.AlignHCenter
                        visible: controller.similarLoading
                        width: 20
                        height: 20
                    }
                    ColumnLayout {
                        objectName: "similarCasesSection"
                        Layout.fillWidth: true
                        visible: !controller.similarLoading && controller.similarCases.length > 0
                        spacing: 12
                        Rectangle { Layout.fillWidth: true; height: 1; color: "#EDEFF3" }
                        RowLayout {
                            spacing: 6
                            VmIcon { icon: 59071; size: 16; color: dialog.accent }
                            Text {
                                text: "相似案例推荐"
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: dialog.accent
                            }
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 12
                            Repeater {
                                model: controller.similarCases
                                Rectangle {
                                    objectName: "similarCaseCard"
                                    width: 320
                                    height: cardColumn.implicitHeight + 24
                                    radius: 8
                                    color: cardMouse.containsMouse ? "#F5F7FF" : "#FFFFFF"
                                    border.color: "#E5E8EF"
                                    ColumnLayout {
                                        id: cardColumn
                                        x: 12
                                        y: 12
                                        width: parent.width - 24
                                        spacing: 6
                                        Text {
                                            Layout.fillWidth: true
                                            text: modelData.displayName
                                            wrapMode: Text.Wrap
                                            maximumLineCount: 2
                                            elide: Text.ElideRight
                                            font.pixelSize: 14
                                            font.weight: Font.DemiBold
                                            color: "#1F2329"
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            visible: text !== ""
                                            text: modelData.meta
                                            elide: Text.ElideRight
                                            font.pixelSize: 12
                                            color: "#8F959E"
                                        }
                                        Flow {
                                            Layout.fillWidth: true
                                            visible: modelData.keyWords.length > 0
                                            spacing: 6
                                            Repeater {
                                                model: modelData.keyWords
                                                KeywordTag { text: modelData }
                                            }
                                        }
                                    }
                                    MouseArea {
                                        id: cardMouse
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: controller.openSimilar(modelData.caseId, modelData.caseName)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
