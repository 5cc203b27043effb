import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The skill centre page: the header with refresh and "添加技能", then the spinner of a full load, the lists of
// installed and store skills, a store skill's preview or an installed skill's detail. Everything it shows comes
// from `controller`; every input goes to it.
Rectangle {
    id: screen
    objectName: "skillCentreScreen"
    property SkillCentreController controller: null

    readonly property bool ready: controller !== null
    readonly property bool inDetail: ready && (controller.hasSelection || controller.hasPreview)
    readonly property bool loading: ready && controller.mainLoading

    color: "#F7F8FA"

    Connections {
        target: screen.controller
        function onUninstallConfirmRequested(title, message) { uninstallConfirm.ask(title, message) }
        function onUploadDialogRequested() { uploadDialog.open() }
    }

    SkillUninstallConfirmDialog {
        id: uninstallConfirm
        onAnswered: (confirmed) => { if (screen.controller) screen.controller.answerUninstall(confirmed) }
    }
    SkillUploadDialog {
        id: uploadDialog
        controller: screen.controller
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
            objectName: "skillCentreHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            spacing: 12
            opacity: screen.inDetail ? 0 : 1
            enabled: !screen.inDetail
            ColumnLayout {
                spacing: 4
                Text {
                    objectName: "skillCentreTitle"
                    text: "技能中心"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 22
                    font.bold: true
                    color: "#1F2329"
                }
                Text {
                    objectName: "skillCentreSubtitle"
                    text: "赋予 Dorvane 更强大的能力"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 13
                    color: "#86909C"
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "skillCentreRefresh"
                width: 32
                height: 32
                radius: 6
                enabled: !screen.loading
                opacity: enabled ? 1 : 0.45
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
            SkillTextButton {
                objectName: "skillCentreAdd"
                text: "添加技能"
                icon: 59107
                filled: true
                fill: "#3F59FF"
                textColor: "white"
                enabled: !screen.loading
                onClicked: screen.controller.addSkill()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                objectName: "skillCentreLoading"
                visible: screen.loading
                anchors.centerIn: parent
                width: 32
                height: 32
            }

            Flickable {
                id: listPage
                objectName: "skillCentreList"
                visible: screen.ready && !screen.loading && !screen.inDetail
                anchors.fill: parent
                contentWidth: width
                contentHeight: lists.height + 24
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: ScrollBar {}

                Column {
                    id: lists
                    width: listPage.width - 12
                    spacing: 16

                    SkillSectionTitle {
                        objectName: "installedSectionTitle"
                        title: "已安装"
                        count: screen.ready ? screen.controller.installedEntries.length : 0
                    }
                    SkillEmptyPanel {
                        objectName: "installedEmptyPanel"
                        visible: screen.ready && screen.controller.installedEntries.length === 0
                        width: lists.width
                        icon: 59056
                        text: "暂无技能。请确认 ~/.vellomir/skills 下各技能目录中存在 SKILL.md，或使用「添加技能」导入。"
                    }
                    Grid {
                        id: installedGrid
                        objectName: "installedGrid"
                        visible: screen.ready && screen.controller.installedEntries.length > 0
                        width: lists.width
                        columns: SkillCentreRules.gridColumns(width)
                        spacing: 10
                        Repeater {
                            model: screen.ready ? screen.controller.installedEntries : []
                            SkillCard {
                                required property var modelData
                                width: SkillCentreRules.cardWidth(installedGrid.width)
                                entry: modelData
                                busy: screen.controller.togglingIds.indexOf(modelData.id) >= 0
                                onOpened: screen.controller.openInstalled(modelData.id)
                                onToggled: screen.controller.toggleSkill(modelData.id)
                            }
                        }
                    }
                    Rectangle {
                        width: lists.width
                        height: 1
                        color: "#E5E6EB"
                    }
                    SkillSectionTitle {
                        objectName: "storeSectionTitle"
                        title: "未安装"
                        count: screen.ready && !screen.controller.storeLoading && !screen.controller.hasStoreError
                               ? screen.controller.uninstalledStoreItems.length : -1
                    }
                    Item {
                        visible: screen.ready && screen.controller.storeLoading
                        width: lists.width
                        height: 64
                        Spinner {
                            objectName: "storeLoading"
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                        }
                    }
                    Rectangle {
                        objectName: "storeErrorBox"
                        visible: screen.ready && !screen.controller.storeLoading && screen.controller.hasStoreError
                        width: lists.width
                        height: errorRow.implicitHeight + 28
                        radius: 10
                        color: "#FFF4F3"
                        border.color: "#FFD8D4"
                        border.width: 1
                        RowLayout {
                            id: errorRow
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 8
                            VmIcon {
                                Layout.alignment: Qt.AlignTop
                                icon: 59097
                                size: 16
                                color: "#F53F3F"
                            }
                            Text {
                                objectName: "storeErrorText"
                                Layout.fillWidth: true
                                text: "商店加载失败：" + (screen.ready ? screen.controller.storeError : "")
                                wrapMode: Text.Wrap
                                font.family: "Noto Sans CJK SC"
                                font.pixelSize: 13
                                color: "#CB2634"
                            }
                        }
                    }
                    Grid {
                        id: storeGrid
                        objectName: "storeGrid"
                        visible: screen.ready && !screen.controller.storeLoading && !screen.controller.hasStoreError
                                 && screen.controller.uninstalledStoreItems.length > 0
                        width: lists.width
                        columns: SkillCentreRules.gridColumns(width)
                        spacing: 10
                        Repeater {
                            model: screen.ready ? screen.controller.uninstalledStoreItems : []
                            StoreSkillCard {
                                required property var modelData
                                width: SkillCentreRules.cardWidth(storeGrid.width)
                                item: modelData
                                downloading: screen.controller.downloadingIds.indexOf(modelData.skillId) >= 0
                                onOpened: screen.controller.openStorePreview(modelData.skillId)
                                onDownloadRequested: screen.controller.downloadStoreSkill(modelData.skillId)
                            }
                        }
                    }
                    SkillEmptyPanel {
                        objectName: "storeEmptyPanel"
                        visible: screen.ready && !screen.controller.storeLoading && !screen.controller.hasStoreError
                                 && screen.controller.uninstalledStoreItems.length === 0
                        width: lists.width
                        icon: 59111
                        text: "暂无可下载技能。"
                    }
                }
            }

            StorePreviewLoadingView {
                visible: screen.ready && !screen.loading && !screen.controller.hasSelection
                         && screen.controller.hasPreview && screen.controller.previewLoading
                anchors.fill: parent
                onBack: screen.controller.closeStorePreview()
            }
            StorePreviewErrorView {
                visible: screen.ready && !screen.loading && !screen.controller.hasSelection
                         && screen.controller.previewFailed
                anchors.fill: parent
                text: screen.ready ? screen.controller.previewFailureText : ""
                onBack: screen.controller.closeStorePreview()
            }
            SkillDetailView {
                id: previewDetail
                objectName: "storePreviewDetail"
                visible: screen.ready && !screen.loading && !screen.controller.hasSelection
                         && screen.controller.hasPreview && !screen.controller.previewLoading
                         && screen.controller.hasPreviewEntry
                anchors.fill: parent
                entry: screen.ready ? screen.controller.previewEntry : ({})
                contentReady: screen.ready && screen.controller.previewContentReady
                onBack: screen.controller.closeStorePreview()
            }
            SkillDetailView {
                id: installedDetail
                objectName: "installedDetail"
                visible: screen.ready && !screen.loading && screen.controller.hasSelection
                anchors.fill: parent
                entry: screen.ready ? screen.controller.selectedEntry : ({})
                contentReady: screen.ready && screen.controller.detailContentReady
                showSwitch: screen.ready && screen.controller.hasSelection
                canToggle: screen.ready && screen.controller.hasSelection
                           && screen.controller.togglingIds.indexOf(screen.controller.selectedEntry.id) < 0
                canUpdate: screen.ready && screen.controller.updateAvailable
                updating: screen.ready && screen.controller.updating
                canOpenFolder: true
                canUninstall: screen.ready && screen.controller.hasSelection && !screen.controller.selectedEntry.builtin
                onBack: screen.controller.closeInstalled()
                onToggled: screen.controller.toggleSkill(screen.controller.selectedEntry.id)
                onUpdateRequested: screen.controller.updateSelected()
                onOpenFolder: screen.controller.openSelectedFolder()
                onUninstall: screen.controller.uninstallSelected()
            }
        }
    }
}
