#pragma once
// The program's names, set once at start: where its settings live and what its message boxes say.

#include <QString>

namespace morvane::ui {

// Names the application and its maker (the settings folder follows them). No display name is
// set: the window system would append it to every window's caption.
void SetUpApplication();
// The caption of the program's message boxes.
QString ApplicationTitle();

} // namespace morvane::ui
