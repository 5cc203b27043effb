import QtQuick
import QtQuick.Layouts
import Dorvane

// A store skill's preview while it loads.
ColumnLayout {
    id: view
    signal back()
    objectName: "storePreviewLoadingView"
    spacing: 0
    SkillBackLink { onActivated: view.back() }
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 12
            Spinner {
                Layout.alignment: Qt.AlignHCenter
                width: 28
                height: 28
            }
            Text {
                objectName: "storePreviewLoadingText"
                Layout.alignment: Qt.AlignHCenter
                text: "正在加载技能详情…"
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 14
                color: "#86909C"
            }
        }
    }
}
