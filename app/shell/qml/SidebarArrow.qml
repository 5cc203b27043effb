import QtQuick
import Dorvane

// The arrow of a group: down while expanded, right while folded.
VmIcon {
    property bool expanded: true
    icon: expanded ? 59112 : 59113
    size: 16
    color: Qt.rgba(0, 0, 0, 0.45)
}
