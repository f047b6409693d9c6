#include "shell/ControllerFactory.h"

QObject *createController(QObject *)
{
    return nullptr;
}

bool initController(QObject *)
{
    return false;
}
