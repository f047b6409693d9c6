#pragma once

#include <QString>

// What every collaborator of a running profile may ask of the user: a box
// that tells something and a Yes/No question. The controller shows them over
// its main window through the program's dialog layer; tests of the
// collaborators put a recording one in its place, so that the collaborators
// run without a display. What a collaborator asks of its own windows goes
// through a view of its own (ContactBookView, ...).
class ControllerView
{
public:
    virtual ~ControllerView() = default;

    enum class Box {
        Information,
        Warning,
        Critical,
    };
    // A box with one "OK" button, which Escape also presses; the text may
    // be rich text (text from outside escaped first). overMainWindow false
    // shows it on its own.
    virtual void tell(Box box, const QString &caption, const QString &text, bool overMainWindow = true) = 0;
    // "Yes" and "No"; true for Yes. Escape answers No.
    virtual bool ask(const QString &caption, const QString &text, bool overMainWindow = true) = 0;

};
