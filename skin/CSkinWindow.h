#pragma once

#include "skin/CSkinedObject.h"
#include "skin/WindowFlags.h"

#include <QImage>
#include <QWidget>

// A child panel painted with its section's background, whose size and shape
// it takes; caption and font (font_name, font_size) come from the section too.
class CSkinWindow : public QWidget, public CSkinedObject
{
    Q_OBJECT
public:
    CSkinWindow(const char *section, QWidget *parent = nullptr, const char *name = nullptr, WFlags f = 0);

    virtual void fitToBackground();

    void ParentResize(QRect &r) override;
    void OnSkinChanged() override;

    const QImage &background() const { return m_background; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_background;
};
