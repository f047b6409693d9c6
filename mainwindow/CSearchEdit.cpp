/*
 * Drops the hint on first focus; a flag that is never reset keeps later focus events from clearing
 * typed text.
 */
#include "mainwindow/CSearchEdit.h"

CSearchEdit::CSearchEdit(const char *section, QWidget *parent)
    : CSkinEdit(section, parent)
{
    setTextColour(QColor(HintColour));
}

void CSearchEdit::setTextColour(const QColor &colour)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Active, QPalette::Text, colour);
    // Inactive is set too, or the text could change colour when the window loses activation.
    palette.setColor(QPalette::Inactive, QPalette::Text, colour);
    setPalette(palette);
}

void CSearchEdit::focusInEvent(QFocusEvent *event)
{
    if (!m_hadFocus) {
        m_hadFocus = true;
        clear();
        setTextColour(Qt::black);
    }
    CSkinEdit::focusInEvent(event);
}
