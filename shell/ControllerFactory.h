#pragma once

class QObject;

// The per-profile controller as the start-up controller sees it. It is made
// with the owner as its parent and reads the logon values of CAppConfig
// (currentProfile, logonPassword, autoOpen); its signal quit(int, QString)
// asks to end the program (0) or to switch to a profile (1).

// Null while the program has no profile controller.
QObject *createController(QObject *owner);
// The controller's start-up step; false when it fails.
bool initController(QObject *controller);
