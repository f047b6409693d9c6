#pragma once

// What the collaborators of a running profile ask of the windows: the main
// window, the contact list, the chat, event and other windows the controller
// makes, and the user's answers to its boxes. The controller implements it
// over the windows it makes; tests of the collaborators put a recording one
// in its place, so that the collaborators run without a display. Each
// collaborator's requests are grouped under its name.
class ControllerView
{
public:
    virtual ~ControllerView() = default;
};
