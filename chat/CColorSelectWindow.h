#pragma once

#include "skin/CSkinWindow.h"

#include <QColor>
#include <QImage>

// The colour strip of the chat window: a left click on its picture picks the
// colour of the text being typed, a right click the colour of the user's
// name as others see it.
class CColorSelectWindow : public CSkinWindow
{
    Q_OBJECT
public:
    CColorSelectWindow(
        const char *section, QWidget *parent = nullptr, const char *name = nullptr, WFlags f = 0);

    void OnSkinChanged() override;

    QColor lastColor() const { return m_lastColor; }

signals:
    // The picked colour; nameColor for a right click.
    void OnColorChanged(QColor color, bool nameColor);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_lastColor;
    QImage m_palette;
};
