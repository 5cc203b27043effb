import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// One skill shown in full: back link, name with its switch, update button and menu, the source and version chips,
// the description and the rendered markdown body (a spinner until `contentReady`). Actions not offered leave their
// controls out: `showSwitch`, `canToggle`, `canUpdate`, `canOpenFolder`, `canUninstall`.
ColumnLayout {
    id: detail
    property var entry: ({})
    property bool contentReady: false
    property bool showSwitch: false
    property bool canToggle: false
    property bool canUpdate: false
    property bool updating: false
    property bool canOpenFolder: false
    property bool canUninstall: false
    signal back()
    signal toggled()
    signal updateRequested()
    signal openFolder()
    signal uninstall()

    readonly property string bodyText: (entry.body || "").trim() === "" ? "暂无技能详情。" : entry.body
    readonly property string sourceText: (entry.source || "").trim()
    readonly property string versionText: (entry.version || "").trim()

    objectName: "skillDetailView"
    spacing: 12

    SkillBackLink { onActivated: detail.back() }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Text {
            objectName: "skillDetailName"
            Layout.fillWidth: true
            text: detail.entry.name || ""
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 22
            font.bold: true
            color: "#1F2329"
        }
        // Made anew for each skill shown, so that opening a detail does not animate the switch from off.
        Repeater {
            model: detail.showSwitch ? [detail.entry.id || ""] : []
            SkillStatusSwitch {
                objectName: "skillDetailSwitch"
                on: !!detail.entry.enabled
                interactive: detail.canToggle
                opacity: detail.canToggle ? 1 : 0.55
                onToggled: detail.toggled()
            }
        }
        Rectangle {
            objectName: "skillDetailUpdate"
            visible: detail.canUpdate || detail.updating
            implicitWidth: updateRow.implicitWidth + 24
            implicitHeight: 32
            radius: 6
            color: detail.updating ? "#F98981" : (updateArea.containsMouse ? "#E5332A" : "#F53F3F")
            RowLayout {
                id: updateRow
                anchors.centerIn: parent
                spacing: 6
                Spinner {
                    visible: detail.updating
                    width: 14
                    height: 14
                    color: "white"
                }
                VmIcon {
                    visible: !detail.updating
                    icon: 59101
                    size: 14
                    color: "white"
                }
                Text {
                    objectName: "skillDetailUpdateText"
                    text: detail.updating ? "更新中" : "更新"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 13
                    color: "white"
                }
            }
            MouseArea {
                id: updateArea
                anchors.fill: parent
                enabled: !detail.updating
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: detail.updateRequested()
            }
        }
        SkillDetailMenu {
            visible: detail.canOpenFolder || detail.canUninstall
            canOpenFolder: detail.canOpenFolder
            canUninstall: detail.canUninstall
            onOpenFolder: detail.openFolder()
            onUninstall: detail.uninstall()
        }
    }

    Flow {
        id: chips
        objectName: "skillDetailChips"
        Layout.fillWidth: true
        visible: detail.sourceText !== "" || detail.versionText !== ""
        spacing: 8
        readonly property real chipWidth: Math.max(120, Math.min(400, width - 8))
        SkillMetaChip {
            objectName: "skillDetailVersion"
            visible: detail.versionText !== ""
            text: detail.versionText
            maximumWidth: chips.chipWidth
            accessibleName: "版本 " + detail.versionText
        }
        SkillMetaChip {
            objectName: "skillDetailSource"
            visible: detail.sourceText !== ""
            icon: 59079
            text: detail.sourceText
            maximumWidth: chips.chipWidth
            accessibleName: "来源 " + detail.sourceText
        }
    }

    Text {
        objectName: "skillDetailDescription"
        Layout.fillWidth: true
        readonly property string trimmed: (detail.entry.description || "").trim()
        text: trimmed === "" ? "（无描述）" : trimmed
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        maximumLineCount: 4
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        lineHeight: 1.5
        color: trimmed === "" ? "#C9CDD4" : "#4E5969"
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        radius: 10
        color: "white"
        border.color: "#E5E6EB"
        border.width: 1
        clip: true
        Spinner {
            objectName: "skillDetailBodySpinner"
            visible: !detail.contentReady
            anchors.centerIn: parent
            width: 28
            height: 28
        }
        Flickable {
            id: bodyScroll
            objectName: "skillDetailBody"
            visible: detail.contentReady
            anchors.fill: parent
            anchors.margins: 1
            contentWidth: width
            contentHeight: bodyLoader.height + 40
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            Loader {
                id: bodyLoader
                x: 20
                y: 20
                width: bodyScroll.width - 48
                active: detail.contentReady
                sourceComponent: MarkdownView {
                    objectName: "skillDetailMarkdown"
                    width: bodyLoader.width
                    height: implicitHeight
                    text: detail.bodyText
                    style: SkillMarkdownStyle {}
                }
            }
        }
    }
}
