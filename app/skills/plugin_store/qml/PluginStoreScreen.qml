import QtQuick
import Dorvane

// The plugin centre page: the lists, or the selected plugin's detail in their place; the uninstall question and a
// plugin skill's detail dialog above them.
Rectangle {
    id: screen
    objectName: "pluginStoreScreen"
    required property PluginStoreController controller
    color: "white"

    PluginListView {
        objectName: "pluginListView"
        anchors.fill: parent
        controller: screen.controller
        visible: !screen.controller.detailOpen
    }

    Loader {
        objectName: "pluginDetailLoader"
        anchors.fill: parent
        active: screen.controller.detailOpen
        sourceComponent: PluginDetailView {
            objectName: "pluginDetailView"
            controller: screen.controller
        }
    }

    PluginUninstallDialog {
        id: uninstallDialog
        readonly property var prompt: screen.controller.uninstallPrompt
        title: prompt.title || ""
        message: prompt.message || ""
        onPromptChanged: if (prompt.title) open()
        onAnswered: (confirmed) => screen.controller.answerUninstallPrompt(confirmed)
    }

    SkillDetailDialog {
        id: skillDialog
        onClosed: screen.controller.closeSkillDialog()
    }
    Connections {
        target: screen.controller
        function onSkillDialogChanged() {
            if (screen.controller.skillDialog.markdown !== undefined) skillDialog.show(screen.controller.skillDialog)
        }
    }
}
