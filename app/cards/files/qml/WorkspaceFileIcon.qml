import QtQuick
import Dorvane

// The small icon that marks a file's kind by its name: PDF red, spreadsheets green, anything else blue.
VmIcon {
    property string fileName: ""

    size: 16
    icon: WorkspaceFileRules.iconGlyph(fileName).charCodeAt(0)
    color: WorkspaceFileRules.iconColor(fileName)
}
