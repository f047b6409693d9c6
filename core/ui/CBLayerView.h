#pragma once

#include "core/ControllerView.h"

class CBLayer;
class QWidget;

// The boxes of the collaborators, over the controller's main window. While
// the profile ends no box opens: the windows are about to go, and a box's
// event loop would hold the end; what it would say goes to the log and to
// standard error.
class CBLayerView : public ControllerView
{
public:
    explicit CBLayerView(CBLayer &controller)
        : m_controller(controller)
    {
    }

    void tell(Box box, const QString &caption, const QString &text, bool overMainWindow) override;
    bool ask(const QString &caption, const QString &text, bool overMainWindow) override;
    // The same box over any window of the program (on its own for null).
    static void showBox(QWidget *parent, Box box, const QString &caption, const QString &text);
    static void reportWithoutBox(const QString &caption, const QString &text);

private:
    CBLayer &m_controller;
};
