import QtQuick

// A column whose children keep their own heights (the timeline takes what the others leave).
Column {
    spacing: 0
}
