import QtQuick
import Dorvane

// Opens the shared dialogs that C++ asks for through a ShellDialogs object and hands their answers back.
// One host per window, over the screen that owns the ShellDialogs.
Item {
    id: host
    required property ShellDialogs dialogs

    Component { id: confirmComponent; ConfirmDialog {} }
    Component { id: renameComponent; RenameDialog {} }
    Component { id: serviceTipComponent; ServiceTipDialog {} }
    Component { id: caseFormComponent; CaseCreateEditDialogView {} }
    Component { id: taskFormComponent; AutomationTaskDialogView {} }
    Component { id: feedbackComponent; FeedbackDialog {} }
    Component { id: orderDialogComponent; OrderDialog {} }
    Component { id: pointsDialogComponent; PointsDialog {} }

    // The member centre's order and points dialogs: each closes its controller and goes once closed.
    Connections {
        target: host.dialogs.orderDialogs
        ignoreUnknownSignals: true
        function onOrderDialogRequested(controller) {
            const view = orderDialogComponent.createObject(host, { "controller": controller })
            ViewLifetime.releaseWhenClosed(view)
            view.open()
        }
        function onPointsDialogRequested(controller) {
            const view = pointsDialogComponent.createObject(host, { "controller": controller })
            ViewLifetime.releaseWhenClosed(view)
            view.open()
        }
    }

    // The case form: the view closes when its controller completes and goes once closed.
    Connections {
        target: host.dialogs.caseDialogs
        function onDialogRequested(form) {
            const view = caseFormComponent.createObject(host, { "form": form })
            ViewLifetime.releaseWhenClosed(view)
            view.open()
        }
    }

    // The scheduled-task form: the view goes when its controller completes, before the controller itself goes
    // (a tap outside closes the view first, and the controller completes from there).
    Connections {
        target: host.dialogs.automationTaskDialogs
        function onDialogRequested(form) {
            const view = taskFormComponent.createObject(host, { "form": form })
            form.closed.connect(() => view.destroy())
            view.open()
        }
    }

    // The feedback dialog: the view goes when its controller says the dialog closed.
    Connections {
        target: host.dialogs.feedbackDialogs
        function onDialogRequested(dialog) {
            const view = feedbackComponent.createObject(host, { "feedback": dialog })
            dialog.closed.connect(() => view.destroy())
            view.open()
        }
    }

    Connections {
        target: host.dialogs
        function onConfirmRequested(request, kind, count) {
            const texts = host.dialogs.confirmTexts(kind, count)
            const replay = kind === ShellDialogs.Replay
            const dialog = confirmComponent.createObject(host, {
                "title": texts.title, "message": texts.message, "dialogWidth": texts.width,
                "icon": replay ? 59101 : 59097, "iconColor": replay ? "#3F59FF" : "#FF7D00"
            })
            dialog.answered.connect((confirmed) => {
                host.dialogs.answerConfirm(request, confirmed)
                dialog.destroy()
            })
            dialog.open()
        }
        function onServiceTipRequested(request, kind, hasUpgrade) {
            const dialog = serviceTipComponent.createObject(host, { "type": kind, "hasUpgrade": hasUpgrade })
            dialog.upgradeRequested.connect(() => host.dialogs.answerServiceTip(request, true))
            host.dialogs.answerServiceTipWhenGone(request, dialog)
            ViewLifetime.releaseWhenClosed(dialog)
            dialog.open()
        }
        function onRenameRequested(request, currentName) {
            const dialog = renameComponent.createObject(host, { "initialText": currentName })
            dialog.answered.connect((name) => {
                host.dialogs.answerRename(request, name === undefined ? null : name)
                dialog.destroy()
            })
            dialog.open()
        }
    }
}
