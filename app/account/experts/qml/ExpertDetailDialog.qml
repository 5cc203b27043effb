import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Dorvane

// The expert detail dialog, modal over the window and open while `detail` is set: the header with the avatar, the
// heading, the name, the version and the consultation count; the description, the fields of expertise and the
// recommended questions (a tap asks that question in a new chat); the footer with the role file's update (while
// one is offered) and "咨询专家". A click outside closes it, as does the close button.
Popup {
    id: dialog
    objectName: "expertDetailDialog"
    property ExpertDetailController detail: null
    readonly property color accent: "#3F59FF"

    parent: T.Overlay.overlay
    modal: true
    dim: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: 0
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: parent ? Math.min(520, parent.width - 48) : 520
    height: parent ? Math.min(640, parent.height - 48, layout.implicitHeight) : 640

    onDetailChanged: detail ? open() : close()
    onClosed: if (detail) detail.close()

    Connections {
        target: dialog.detail
        function onCloseRequested() { dialog.close() }
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
    background: DialogPanel { radius: 16 }

    contentItem: ColumnLayout {
        id: layout
        spacing: 0

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            Layout.bottomMargin: 16
            spacing: 14
            ExpertAvatar {
                Layout.alignment: Qt.AlignTop
                expert: dialog.detail ? dialog.detail.avatar : null
                size: 56
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "expertDetailTitle"
                    Layout.fillWidth: true
                    text: dialog.detail ? dialog.detail.title : ""
                    elide: Text.ElideRight
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 20
                    font.bold: true
                    color: "#1F2329"
                }
                Text {
                    objectName: "expertDetailName"
                    Layout.fillWidth: true
                    visible: dialog.detail !== null && dialog.detail.hasTitle
                    text: dialog.detail ? dialog.detail.name : ""
                    elide: Text.ElideRight
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 13
                    color: "#86909C"
                }
                Row {
                    Layout.topMargin: 4
                    spacing: 8
                    ExpertMetaChip {
                        objectName: "expertDetailVersion"
                        visible: dialog.detail !== null && dialog.detail.versionText !== ""
                        text: dialog.detail ? dialog.detail.versionText : ""
                        icon: Component { SkillTagIcon { size: 12; color: "#86909C" } }
                    }
                    ExpertMetaChip {
                        objectName: "expertDetailUsed"
                        text: dialog.detail ? dialog.detail.usedCountText : ""
                        icon: Component { ExpertSparkleIcon { size: 12; color: "#86909C" } }
                    }
                }
            }
            DialogCloseButton {
                objectName: "expertDetailClose"
                Layout.alignment: Qt.AlignTop
                tooltip: "关闭"
                onActivated: if (dialog.detail) dialog.detail.close()
            }
        }

        // Body: scrolls when taller than the dialog allows.
        Flickable {
            id: body
            objectName: "expertDetailBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: bodyColumn.implicitHeight
            contentWidth: width
            contentHeight: bodyColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: bodyColumn
                x: 24
                width: body.width - 48
                spacing: 12
                bottomPadding: 16

                Text {
                    objectName: "expertDetailDescription"
                    width: parent.width
                    visible: text !== ""
                    text: dialog.detail ? dialog.detail.description : ""
                    wrapMode: Text.Wrap
                    lineHeight: 1.4
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    color: "#4E5969"
                }

                ExpertSectionLabel {
                    objectName: "expertDetailExpertiseLabel"
                    visible: dialog.detail !== null && dialog.detail.expertise.length > 0
                    text: "擅长领域"
                }
                Flow {
                    objectName: "expertDetailExpertise"
                    width: parent.width
                    spacing: 8
                    visible: dialog.detail !== null && dialog.detail.expertise.length > 0
                    Repeater {
                        model: dialog.detail ? dialog.detail.expertise : []
                        Rectangle {
                            required property string modelData
                            objectName: "expertExpertiseChip"
                            width: expertiseText.implicitWidth + 20
                            height: 26
                            radius: 6
                            color: "#EEF1FF"
                            Text {
                                id: expertiseText
                                anchors.centerIn: parent
                                text: modelData
                                font.family: "Noto Sans CJK SC"
                                font.pixelSize: 12
                                color: dialog.accent
                            }
                        }
                    }
                }

                ExpertSectionLabel {
                    objectName: "expertDetailQuestionsLabel"
                    visible: dialog.detail !== null && dialog.detail.questions.length > 0
                    text: "推荐问题"
                }
                Column {
                    width: parent.width
                    spacing: 8
                    visible: dialog.detail !== null && dialog.detail.questions.length > 0
                    Repeater {
                        model: dialog.detail ? dialog.detail.questions : []
                        Rectangle {
                            required property string modelData
                            required property int index
                            objectName: "expertQuestion"
                            width: parent.width
                            height: questionText.implicitHeight + 20
                            radius: 8
                            color: questionArea.containsMouse ? "#EEF1FF" : "#F7F8FA"
                            border.width: 1
                            border.color: questionArea.containsMouse ? "#C9D2FF" : "#EEF0F3"
                            Text {
                                id: questionText
                                anchors.left: parent.left
                                anchors.right: arrow.left
                                anchors.leftMargin: 12
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData
                                wrapMode: Text.Wrap
                                font.family: "Noto Sans CJK SC"
                                font.pixelSize: 13
                                color: "#1F2329"
                            }
                            VmIcon {
                                id: arrow
                                anchors.right: parent.right
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                icon: 59113
                                size: 14
                                color: questionArea.containsMouse ? dialog.accent : "#86909C"
                            }
                            MouseArea {
                                id: questionArea
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: dialog.detail.ask(index)
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#EEF0F3"
        }

        // Footer.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 12
            Rectangle {
                id: updateButton
                objectName: "expertDetailUpdate"
                readonly property bool updating: dialog.detail !== null && dialog.detail.updating
                visible: dialog.detail !== null && dialog.detail.hasUpdate
                width: updateRow.implicitWidth + 24
                height: 34
                radius: 8
                color: updateArea.containsMouse && !updating ? "#F5F7FF" : "white"
                border.width: 1
                border.color: updating ? "#C9CDD4" : dialog.accent
                Row {
                    id: updateRow
                    anchors.centerIn: parent
                    spacing: 6
                    Spinner {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: updateButton.updating
                        width: 14
                        height: 14
                    }
                    ExpertUpgradeIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !updateButton.updating
                        size: 14
                        color: dialog.accent
                    }
                    Text {
                        objectName: "expertDetailUpdateText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: updateButton.updating ? "更新中…" : "更新到最新版"
                        font.family: "Noto Sans CJK SC"
                        font.pixelSize: 13
                        color: updateButton.updating ? "#86909C" : dialog.accent
                    }
                }
                MouseArea {
                    id: updateArea
                    anchors.fill: parent
                    enabled: !updateButton.updating
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: dialog.detail.update()
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "expertDetailConsult"
                width: consultRow.implicitWidth + 28
                height: 34
                radius: 8
                color: consultArea.containsMouse ? "#3249E0" : dialog.accent
                Row {
                    id: consultRow
                    anchors.centerIn: parent
                    spacing: 6
                    ExpertSparkleIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 14
                        color: "white"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "咨询专家"
                        font.family: "Noto Sans CJK SC"
                        font.pixelSize: 13
                        font.bold: true
                        color: "white"
                    }
                }
                MouseArea {
                    id: consultArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: dialog.detail.consult()
                }
            }
        }
    }
}
