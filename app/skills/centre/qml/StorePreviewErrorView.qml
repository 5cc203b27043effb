import QtQuick
import QtQuick.Layouts
import Dorvane

// A store skill's preview that failed to load.
ColumnLayout {
    id: view
    property string text: ""
    signal back()
    objectName: "storePreviewErrorView"
    spacing: 16
    SkillBackLink { onActivated: view.back() }
    Text {
        objectName: "storePreviewErrorText"
        Layout.fillWidth: true
        text: view.text
        wrapMode: Text.Wrap
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        color: "#F53F3F"
    }
    Item { Layout.fillHeight: true }
}
