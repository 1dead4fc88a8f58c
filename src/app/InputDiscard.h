// Input that arrives while a device command holds the window belongs to no
// command: the operator clicked or typed into a window that did not respond.
// It is dropped rather than run once the command has ended.
#pragma once

namespace vestra {

// Delivers what waits in the event queues now, dropping every mouse, key,
// wheel, touch and shortcut event among it; paints and other events go on.
void DiscardPendingInput();

}  // namespace vestra
