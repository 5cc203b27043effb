#pragma once

// The host's end of the lifecycle channel, in its least form until the host program takes over its window and
// process duties (signals, second launch, sleep and wake): "exitApp" ends the event loop with status 0,
// "forceRedraw" asks the window for a frame and answers null, and every other method, "windowReadyToShow"
// among them, is not implemented.
#include <functional>

#include <QPointer>

class QQuickWindow;

namespace dorvane {

class LifecycleChannel;

// `exit`: ends the program's event loop with a status; QCoreApplication::exit when not given.
void installLifecycleHostEnd(LifecycleChannel& channel, QPointer<QQuickWindow> window = nullptr,
                             std::function<void(int)> exit = nullptr);

}  // namespace dorvane
