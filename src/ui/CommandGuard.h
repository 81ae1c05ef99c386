#pragma once

#include <functional>

class Dialogs;

// The one boundary where commands are dispatched: runs `command`, and an error
// that escapes it ends the command there and is shown in the error box. No
// exception ever reaches Qt's signal and slot frames.
void RunCommand(Dialogs& dialogs, const std::function<void()>& command) noexcept;
