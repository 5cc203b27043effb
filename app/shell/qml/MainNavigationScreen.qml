import QtQuick
import QtQuick.Layouts
import Dorvane

// The main window's content while logged in: the sidebar beside the destination area, the onboarding guide,
// and the update views above everything. The chat workspace and the six feature screens stay alive together
// (one shown); a web destination lies over them and exists only while it is the current one.
Item {
    id: screen
    objectName: "mainNavigationScreen"
    required property MainNavigationController controller
    // The application's EmbeddedWebServices; without them a web destination never loads its page.
    property EmbeddedWebServices webServices: null

    Component.onCompleted: {
        controller.applyWindowWidth(width)
        controller.shown()
    }
    // The view outlives its controller briefly when the face changes.
    onWidthChanged: if (controller) controller.applyWindowWidth(width)

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            objectName: "sidebarLoader"
            active: screen.controller.sidebarVisible
            visible: active
            Layout.fillHeight: true
            Layout.preferredWidth: active ? 208 : 0
            sourceComponent: Sidebar {
                controller: screen.controller.sidebar
                footer: Component {
                    UserMenuFooter { controller: screen.controller.userMenu }
                }
                onCollapseRequested: screen.controller.collapseSidebarByUser()
            }
        }

        Item {
            objectName: "destinationArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            StackLayout {
                id: kept
                objectName: "keptScreens"
                anchors.fill: parent
                currentIndex: screen.controller.keptIndex
                visible: !screen.controller.webDestination
                ChatWorkspaceHostView {
                    objectName: "chatWorkspace"
                    host: screen.controller.chatDestination ? screen.controller.chatDestination.host : null
                    screens: screen.controller.chatDestination ? screen.controller.chatDestination.screens : null
                    caseGuide: screen.controller.chatDestination ? screen.controller.chatDestination.caseGuide : null
                }
                Loader {
                    objectName: "expertScreen"
                    active: screen.controller.expertStore !== null
                    sourceComponent: ExpertStoreScreen { controller: screen.controller.expertStore }
                }
                SkillCentreScreen {
                    objectName: "skillStoreScreen"
                    controller: screen.controller.skillCentre
                }
                Loader {
                    objectName: "pluginStorePage"
                    active: screen.controller.pluginStore !== null
                    sourceComponent: PluginStoreScreen { controller: screen.controller.pluginStore }
                }
                Loader {
                    objectName: "appStorePage"
                    active: screen.controller.appStore !== null
                    sourceComponent: AppStoreScreen { controller: screen.controller.appStore }
                }
                Loader {
                    objectName: "workflowPage"
                    // Hidden, the page holds no keyboard focus (a Loader is a focus scope).
                    enabled: visible
                    active: screen.controller.workflowScreen !== null
                    sourceComponent: WorkflowScreen { controller: screen.controller.workflowScreen }
                }
                AutomationTasksScreen {
                    objectName: "tasksScreen"
                    controller: screen.controller.automationTasks
                }
            }

            // A new page for each web destination: leaving and coming back loads it afresh.
            Repeater {
                model: screen.controller.webDestination ? [screen.controller.currentItem] : []
                Loader {
                    objectName: "webDestination"
                    readonly property string url: item ? item.url : ""
                    anchors.fill: parent
                    Component.onCompleted: setSource(screen.controller.webScreen,
                                                     { "url": screen.controller.webUrl, "services": screen.webServices })
                }
            }
        }
    }

    // Made while the guide shows: its video plays only then.
    Loader {
        objectName: "newbieGuideLoader"
        anchors.fill: parent
        active: screen.controller.newbieGuideShown
        sourceComponent: NewbieGuideOverlay {
            videoUrl: screen.controller.newbieGuideVideoUrl
            onClose: screen.controller.dismissNewbieGuide()
            onExperience: screen.controller.experienceNewbieGuide()
        }
    }

    UpdateViewsLayer {
        anchors.fill: parent
        host: screen.controller.updateViews
    }

    // The member centre pages, each over the whole window until its controller closes it.
    Component { id: memberPageComponent; MemberPurchaseScreen { anchors.fill: parent } }
    Connections {
        target: screen.controller.memberPages
        ignoreUnknownSignals: true
        function onPageRequested(page) {
            const view = memberPageComponent.createObject(screen, { "controller": page })
            page.closed.connect(() => view.destroy())
        }
    }

    Component { id: contactComponent; ContactDialog {} }

    Connections {
        target: screen.controller.userMenu
        function onContactRequested() {
            const dialog = contactComponent.createObject(screen)
            ViewLifetime.releaseWhenClosed(dialog)
            dialog.open()
        }
        function onFeedbackRequested() {
            const feedback = screen.controller.dialogs ? screen.controller.dialogs.feedbackDialogs : null
            if (feedback) feedback.openFromMenu()
        }
    }

    ShellDialogHost {
        anchors.fill: parent
        dialogs: screen.controller.dialogs
    }
}
