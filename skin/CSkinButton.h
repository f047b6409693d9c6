#pragma once

#include "skin/CSkinedObject.h"

#include <QImage>
#include <QToolButton>

class QPainter;

// An image button whose four looks (up, down, over, disabled) come from its
// skin section: button_up (which also gives the button's fixed size),
// button_down, button_over and button_disabled (both button_up when absent).
class CSkinButton : public QToolButton, public CSkinedObject
{
    Q_OBJECT
public:
    CSkinButton(const char *section, QWidget *parent = nullptr, const char *name = nullptr);

    // which: 0 all four images, 1 up, 2 down, 3 disabled, 4 over. With useSkin
    // false a later skin change keeps these images.
    void setButtonPixmap(const QPixmap &pm, bool useSkin, int which);

    void ParentResize(QRect &r) override;
    void OnSkinChanged() override;

    // The image the button shows in its present state.
    const QImage &currentImage() const;

signals:
    // clicked() with the button, for owners that serve several buttons in one slot.
    void clicked2(CSkinButton *button);

protected slots:
    void internalClickedSlot();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // Return and Enter press the focused button, or open its menu.
    void keyPressEvent(QKeyEvent *event) override;
    // A button with a menu runs it inside the press.
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    virtual void drawButton(QPainter *p);
    virtual void drawButtonLabel(QPainter *p);

private:
    void fixSizeToUpImage();
    // The button's mask: the shown image's opaque part, and the focus frame.
    void updateShape();
    // While its menu was open the button saw no leave: whether the pointer is
    // over it is asked again once the menu closed.
    void hoverAfterMenu();

    QImage m_up;
    QImage m_down;
    QImage m_over;
    QImage m_disabled;
    bool m_useSkin = true;
    bool m_hovered = false;
    qint64 m_maskedImage = 0; // cache key of the image whose shape the button has
    bool m_maskedFocus = false; // whether that shape holds the focus frame
};
