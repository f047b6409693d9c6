#pragma once

#include "skin/CTopSkinWindow.h"

#include <QPointer>

class QRubberBand;

// A CTopSkinWindow the user resizes from its bottom-right corner: the grip is
// the last border_right by border_bottom pixels. While it grows, the
// background's column resize_line_x and row resize_line_y are repeated; the
// buttons and the status light keep their distance from the right edge, the
// logo its distance from the bottom. It never gets smaller than its
// background.
class CSizableWindow : public CTopSkinWindow
{
    Q_OBJECT
public:
    CSizableWindow(const char *section, QWidget *parent = nullptr, const char *name = nullptr,
        bool modal = false, WFlags f = 0);
    ~CSizableWindow() override;

    void fitToBackground() override;
    void maximizeWindow() override;
    void restoreWindow() override;
    void OnSkinChanged() override;

    // 15 when the point (screen coordinates) is on the resize grip, else 0.
    int hitTest(const QPoint &global) const;
    const QPixmap &stretchedBackground() const { return m_stretched; }
    bool isResizing() const { return m_resizing; }
    // The band shown while the grip is dragged; null rectangle when none.
    QRect bandRect() const;

    // The background stretched to the size by repeating one column and one
    // row, alpha included.
    static QImage stretch(const QImage &background, const QSize &size, int column, int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize backgroundSize() const;
    // Stretches the background to the present size and places the buttons and the light.
    void layOut();
    void updateCursor();
    void showBand(const QRect &band);
    void hideBand();

    QPixmap m_stretched;
    int m_resizeLineX = 0;
    int m_resizeLineY = 0;
    int m_closeRight = 0, m_closeY = 0;
    int m_minimizeRight = 0, m_minimizeY = 0;
    int m_maximizeRight = 0, m_maximizeY = 0;
    int m_ledRight = 0, m_ledTop = 0;
    int m_logoX = 0, m_logoBottom = 0;
    int m_borderTop = 0, m_borderLeft = 0, m_borderRight = 0, m_borderBottom = 0;
    int m_hitArea = 0;
    QPoint m_resizeStart;
    QRect m_band; // x1 = -1 while none is drawn
    bool m_resizing = false;
    QPointer<QRubberBand> m_rubberBand;
};
