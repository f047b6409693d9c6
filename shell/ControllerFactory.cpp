#include "shell/ControllerFactory.h"

namespace
{

// The profile controller is not part of the program yet.
class NoController : public ControllerFactory
{
public:
    QObject *create(QObject *) override { return nullptr; }
    bool init(QObject *) override { return false; }
};

std::unique_ptr<ControllerFactory> &factorySlot()
{
    static std::unique_ptr<ControllerFactory> factory;
    return factory;
}

} // namespace

ControllerFactory &ControllerFactory::instance()
{
    std::unique_ptr<ControllerFactory> &slot = factorySlot();
    if (!slot)
        slot = std::make_unique<NoController>();
    return *slot;
}

void ControllerFactory::setInstance(std::unique_ptr<ControllerFactory> factory)
{
    factorySlot() = std::move(factory);
}

QObject *createController(QObject *owner)
{
    return ControllerFactory::instance().create(owner);
}

bool initController(QObject *controller)
{
    return ControllerFactory::instance().init(controller);
}
