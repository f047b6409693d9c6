/*
 * Loads a panel's background, caption and font from its section, then sizes and masks the panel to
 * that background. The constructor does not read the skin: until OnSkinChanged() has run, the
 * background is null and nothing is painted.
 */
#include "skin/CSkinWindow.h"

#include "skin/SkinFont.h"

#include <QBitmap>
#include <QPainter>

CSkinWindow::CSkinWindow(const char *section, QWidget *parent, const char *name, WFlags f)
    : QWidget(parent)
    , CSkinedObject(section)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    applyWFlags(this, f);
}

void CSkinWindow::fitToBackground()
{
    setFixedSize(m_background.isNull() ? QSize(0, 0) : skinSize(m_background));
    const QBitmap shape = skinShape(m_background);
    if (!shape.isNull())
        setMask(shape);
}

void CSkinWindow::ParentResize(QRect &r)
{
    CalcGeometry(r, width(), height());
}

void CSkinWindow::OnSkinChanged()
{
    CSkinedObject::OnSkinChanged();
    setWindowTitle(GetString("caption"));
    applySkinFont(this, *this);
    GetImage(m_background, "background");
    // Has to follow GetImage(), since size and shape come from m_background.
    fitToBackground();
    update();
}

void CSkinWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_background);
}
