#pragma once

#include <memory>

class QObject;

// The per-profile controller as the start-up controller sees it. It is made
// with the owner as its parent and reads the logon values of CAppConfig
// (currentProfile, logonPassword, autoOpen); its signal quit(int, QString)
// asks to end the program (0) or to switch to a profile (1).
class ControllerFactory
{
public:
    virtual ~ControllerFactory() = default;

    virtual QObject *create(QObject *owner) = 0;
    // The controller's start-up step; false when it fails.
    virtual bool init(QObject *controller) = 0;

    // The program's own factory unless replaced; tests install a scripted
    // one, and null puts the program's own back.
    static ControllerFactory &instance();
    static void setInstance(std::unique_ptr<ControllerFactory> factory);
};

QObject *createController(QObject *owner);
bool initController(QObject *controller);

// The program's profile controller; defined with it in core/.
QObject *createProfileController(QObject *owner);
bool initProfileController(QObject *controller);
