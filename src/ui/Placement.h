#pragma once

class QWidget;

// Where the windows go on the screen. Positions are those of the windows'
// frames, as the window manager draws them.

// Shows the main window with its frame centred on its screen.
void ShowCentred(QWidget& window);

// Makes the preview belong to the main window whenever it is shown: no
// task-bar entry of its own, hidden while the program is minimised.
void AttachPreview(QWidget& preview, QWidget& mainWindow);

// Move the frame's left edge (top edge), keeping the other one. A hidden
// window keeps the position and takes it when it is next shown.
void SetFrameLeft(QWidget& window, int left);
void SetFrameTop(QWidget& window, int top);
