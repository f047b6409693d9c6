#pragma once

#include "skin/CSkinEdit.h"

// The web-search box of the main window: its first text is a grey-blue
// hint that goes away, and the text turns black, when the box first gets
// the keyboard focus.
class CSearchEdit : public CSkinEdit
{
    Q_OBJECT
public:
    static constexpr QRgb HintColour = 0x3b5c7a; // RGB (59, 92, 122)

    explicit CSearchEdit(const char *section, QWidget *parent = nullptr);

    bool hadFocus() const { return m_hadFocus; }

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    void setTextColour(const QColor &colour);

    bool m_hadFocus = false;
};
