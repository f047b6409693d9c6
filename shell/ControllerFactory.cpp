#include "shell/ControllerFactory.h"

namespace
{

class ProgramController : public ControllerFactory
{
public:
    QObject *create(QObject *owner) override { return createProfileController(owner); }
    bool init(QObject *controller) override { return initProfileController(controller); }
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
        slot = std::make_unique<ProgramController>();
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
