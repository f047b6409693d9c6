/*
 * Holds the installed factory in a function-local static, created empty at first use; replacing it
 * destroys the previous one.
 */
#include "shell/ControllerFactory.h"

namespace
{

std::unique_ptr<ControllerFactory> &factorySlot()
{
    static std::unique_ptr<ControllerFactory> factory;
    return factory;
}

} // namespace

ControllerFactory *ControllerFactory::instance()
{
    return factorySlot().get();
}

void ControllerFactory::setInstance(std::unique_ptr<ControllerFactory> factory)
{
    factorySlot() = std::move(factory);
}
