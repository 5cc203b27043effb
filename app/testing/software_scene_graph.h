#pragma once

namespace dorvane::testing {

// Puts the test program on Qt Quick's software scene graph and sets that scene graph up now, on the main thread.
// Call once from main, after the application object is made and before any QML is loaded.
//
// Qt Quick picks its scene graph at the first use from any thread, without a lock: when that first use is a
// picture decoded on Qt's picture-loading thread (an asynchronous Image) while the main thread makes the first
// window, the window finds the choice half made and comes up on the threaded OpenGL render loop instead, which
// dies in its first frame. Making one window here leaves no first use to race for.
void startSoftwareSceneGraph();

}  // namespace dorvane::testing
