import QtQuick
import Dorvane

// The onboarding guide until its own issue: a card with its two actions over the whole window.
Rectangle {
    id: guide
    objectName: "newbieGuideOverlay"
    signal later()
    signal experience()
    color: Qt.rgba(0, 0, 0, 0.6)

    MouseArea { anchors.fill: parent }
    DialogPanel {
        anchors.centerIn: parent
        width: 360
        height: 160
        Row {
            anchors.centerIn: parent
            spacing: 12
            DialogActionButton {
                objectName: "guideLater"
                label: "稍后再说"
                onActivated: guide.later()
            }
            DialogActionButton {
                objectName: "guideExperience"
                label: "立即体验"
                primary: true
                onActivated: guide.experience()
            }
        }
    }
}
