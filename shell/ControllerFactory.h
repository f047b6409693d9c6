#pragma once

#include <memory>

class ProfileController;
class QObject;

// Makes the per-profile controller for the start-up, with the owner as its
// parent. The program's main() installs the factory of the real controller;
// tests install a scripted one. With none installed there is no controller.
class ControllerFactory
{
public:
    virtual ~ControllerFactory() = default;

    virtual ProfileController *create(QObject *owner) = 0;

    // Null when none is installed.
    static ControllerFactory *instance();
    // Replaces the installed factory; null removes it.
    static void setInstance(std::unique_ptr<ControllerFactory> factory);
};
