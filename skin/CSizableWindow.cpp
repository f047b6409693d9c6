/*
 * Draws a skinned window at any size from one background picture and lets the user resize it by
 * its lower right corner. OnSkinChanged() turns the skin's positions into distances from the right
 * and bottom edges; layOut() uses them at each new size to stretch the picture, set the mask and
 * move the buttons, and paintEvent() only copies the result. A drag runs from press to release: a
 * frame follows the mouse, and the window itself changes once, at the end. The background's size
 * is the smallest the drag allows.
 */
#include "skin/CSizableWindow.h"

#include "platform/ui/WindowSystem.h"
#include "skin/CSkinButton.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScreen>
#include <QWindow>

namespace
{

// The one value hitTest() returns for the resize corner; 0 stands for everywhere else.
constexpr int GripHit = 15;

// The image made length pixels long on one axis (never shorter than it is):
// the part from line to the end moves to the far end, and line itself is
// repeated in the gap.
QImage stretchAxis(const QImage &source, int length, int line, Qt::Orientation axis)
{
    const bool across = axis == Qt::Horizontal;
    const int extent = across ? source.width() : source.height();
    length = qMax(length, extent);
    // Kept inside the picture, so at least one column or row is left to repeat and to move to the
    // far end.
    line = qBound(0, line, qMax(0, extent - 1));
    QImage out(across ? QSize(length, source.height()) : QSize(source.width(), length), source.format());
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Source mode replaces pixels instead of blending them, so transparent parts of the moved end
    // also wipe out what the first copy left there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const auto copy = [&](int at, int from, int count) {
        if (across)
            p.drawImage(at, 0, source, from, 0, count, source.height());
        else
            p.drawImage(0, at, source, 0, from, source.width(), count);
    };
    copy(0, 0, extent);
    const int tail = extent - line;
    copy(length - tail, line, tail);
    for (int at = line + 1; at < length - tail; ++at)
        copy(at, line, 1);
    return out;
}

// The band shows only its edges, 3 pixels wide, so the window stays visible
// under it while the user drags the grip.
class EdgeBand : public QRubberBand
{
public:
    EdgeBand()
        : QRubberBand(QRubberBand::Rectangle)
    {
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QRubberBand::resizeEvent(event);
        const QRect all = rect();
        // Cut anew at each size, as a mask does not grow with its widget. A band too small to have
        // an inside stays solid.
        setMask(QRegion(all).subtracted(QRegion(all.adjusted(3, 3, -3, -3))));
    }
};

} // namespace

CSizableWindow::CSizableWindow(const char *section, QWidget *parent, const char *name, bool modal, WFlags f)
    : CTopSkinWindow(section, parent, name, modal, f | WFlag::ResizeNoErase)
{
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // over the corner.
    setMouseTracking(true);
    // A left edge of -1 stands for no band. This rectangle is one pixel large and so valid to Qt,
    // which is why bandRect() turns it into a null one.
    m_band = QRect(QPoint(-1, 0), QPoint(-1, 0));
}

CSizableWindow::~CSizableWindow()
{
    // The band has no parent that would delete it.
    delete m_rubberBand;
}

QSize CSizableWindow::backgroundSize() const
{
    // In the window's units, not the picture's pixels: 600 x 400 at a ratio of 2 gives 300 x 200.
    return m_background.isNull() ? QSize(0, 0) : m_background.deviceIndependentSize().toSize();
}

void CSizableWindow::fitToBackground()
{
    const QSize size = backgroundSize();
    setMinimumSize(size);
    resize(size);
    const QBitmap shape = skinShape(m_background.toImage());
    if (!shape.isNull())
        setMask(shape);
}

void CSizableWindow::OnSkinChanged()
{
    // A window that was given a size keeps it (at least the new background);
    // a new one takes its background's size.
    const bool sized = testAttribute(Qt::WA_Resized);
    // Read before the base class reloads the skin, so a resize on the way, as in
    // fitToBackground(), cannot replace the size to be kept.
    const QSize before = size();
    CTopSkinWindow::OnSkinChanged();

    m_resizeLineX = GetLong("resize_line_x");
    m_resizeLineY = GetLong("resize_line_y");
    const int w = backgroundSize().width();
    const int h = backgroundSize().height();
    // A background 300 wide with the button at 280 gives 20; in a window 500 wide layOut() then
    // puts it at 480.
    m_closeRight = w - GetLong("system_button_close_x");
    m_closeY = GetLong("system_button_close_y");
    m_minimizeRight = w - GetLong("system_button_minimize_x");
    m_minimizeY = GetLong("system_button_minimize_y");
    m_maximizeRight = w - GetLong("system_button_maximize_x");
    m_maximizeY = GetLong("system_button_maximize_y");
    // layOut() writes the moved position back into m_ledX and m_ledY, so the distances it starts
    // from are kept apart.
    m_ledRight = w - m_ledX;
    m_ledTop = m_ledY;
    m_logoX = GetLong("logo_button_x");
    m_logoBottom = h - GetLong("logo_button_y");
    m_borderTop = GetLong("border_top");
    m_borderLeft = GetLong("border_left");
    m_borderRight = GetLong("border_right");
    m_borderBottom = GetLong("border_bottom");

    resize(sized ? before.expandedTo(backgroundSize()) : backgroundSize());
    // A hidden window gets its resize event only when it is shown, and an
    // unchanged size gets none: lay out now either way.
    layOut();
}

QImage CSizableWindow::stretch(const QImage &background, const QSize &size, int column, int row)
{
    // A picture of a dense screen is stretched in its own pixels.
    const int ratio = qMax(1, qRound(background.devicePixelRatio()));
    QImage source = background.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // At a ratio of 1 the painter's coordinates are the picture's pixels, which the copying in
    // stretchAxis() relies on.
    source.setDevicePixelRatio(1);
    // At a ratio of 2, a width of 150 and column 60 become 300 and 120 pixels. The width is
    // stretched first and its result is then stretched in height.
    QImage out = stretchAxis(stretchAxis(source, size.width() * ratio, column * ratio, Qt::Horizontal),
        size.height() * ratio, row * ratio, Qt::Vertical);
    out.setDevicePixelRatio(ratio);
    return out;
}

void CSizableWindow::resizeEvent(QResizeEvent *event)
{
    layOut();
    CTopSkinWindow::resizeEvent(event);
}

void CSizableWindow::layOut()
{
    const int w = width();
    const int h = height();
    if (!m_background.isNull()) {
        const QImage source = m_background.toImage();
        const QImage stretched = stretch(source, QSize(w, h), m_resizeLineX, m_resizeLineY);
        m_stretched = QPixmap::fromImage(stretched);
        // An opaque picture fills its rectangle and needs no mask; one with alpha gets a mask cut
        // from the stretched picture, so the outline follows the new size.
        if (source.hasAlphaChannel()) {
            const QBitmap shape = skinShape(stretched);
            if (!shape.isNull())
                setMask(shape);
        }
    } else {
        m_stretched = QPixmap();
    }
    minimizeButton()->move(w - m_minimizeRight, m_minimizeY);
    maximizeButton()->move(w - m_maximizeRight, m_maximizeY);
    closeButton()->move(w - m_closeRight, m_closeY);
    logoButton()->move(m_logoX, h - m_logoBottom);
    m_ledX = w - m_ledRight;
    m_ledY = m_ledTop;
    update();
}

void CSizableWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_stretched);
    drawLed(p);
}

void CSizableWindow::maximizeWindow()
{
    // Ends a drag in progress, so a later release cannot set the dragged size on the maximized
    // window.
    hideBand();
    m_resizing = false;
    m_hitArea = 0;
    unsetCursor();
    CTopSkinWindow::maximizeWindow();
}

void CSizableWindow::restoreWindow()
{
    CTopSkinWindow::restoreWindow();
}

int CSizableWindow::hitTest(const QPoint &global) const
{
    // A skin with a zero right or bottom border has no resize corner, and a maximized window
    // offers none.
    if (!m_borderBottom || !m_borderRight || isMaximized())
        return 0;
    const QRect g = geometry();
    const int x = global.x() - g.left();
    const int y = global.y() - g.top();
    // With a width of 400 and a right border of 10, x from 390 to 399 counts; the rows must match
    // too, so the edges alone do not resize.
    const bool inColumns = x >= g.width() - m_borderRight && x < g.width();
    const bool inRows = y >= g.height() - m_borderBottom && y < g.height();
    return inColumns && inRows ? GripHit : 0;
}

void CSizableWindow::updateCursor()
{
    if (m_hitArea == GripHit)
        setCursor(Qt::SizeFDiagCursor);
    else
        setCursor(Qt::ArrowCursor);
}

QRect CSizableWindow::bandRect() const
{
    return m_band.left() == -1 ? QRect() : m_band;
}

void CSizableWindow::showBand(const QRect &band)
{
    m_band = band;
    if (!m_rubberBand) {
        // A window of its own, so the band can reach beyond this window.
        m_rubberBand = new EdgeBand;
    }
    // The band is a window of its own, so its rectangle is in screen coordinates, like geometry().
    m_rubberBand->setGeometry(band);
    m_rubberBand->show();
}

void CSizableWindow::hideBand()
{
    if (m_rubberBand)
        m_rubberBand->hide();
    m_band = QRect(QPoint(-1, 0), QPoint(-1, 0));
}

void CSizableWindow::mousePressEvent(QMouseEvent *event)
{
    hideBand();
    const QPoint global = event->globalPosition().toPoint();
    m_hitArea = hitTest(global);
    if (m_hitArea == GripHit && event->button() == Qt::LeftButton) {
        // Where the window system places windows, it is asked to run the resize. If there is no
        // native window or the request is refused, the band does the work.
        if (Platform::windowSystemPlacesWindows() && windowHandle()
            && windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge)) {
            m_hitArea = 0;
        } else {
            m_resizing = true;
            m_resizeStart = global;
        }
    }
    CTopSkinWindow::mousePressEvent(event);
}

void CSizableWindow::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (!m_resizing) {
        m_hitArea = hitTest(global);
        updateCursor();
        CTopSkinWindow::mouseMoveEvent(event);
        return;
    }
    // Measured from the press, not from the last move: geometry() stays as it was during the drag,
    // so adding single steps would lose the earlier ones.
    const QPoint travel = global - m_resizeStart;
    QRect band = geometry();
    band.setRight(band.right() + travel.x());
    band.setBottom(band.bottom() + travel.y());
    const QSize least = backgroundSize();
    // Only the size is held back and the top left corner stays: a 300 x 200 window at its least
    // size, dragged by 50 and -30, gives a band of 350 x 200.
    if (band.width() < least.width())
        band.setWidth(least.width());
    if (band.height() < least.height())
        band.setHeight(least.height());
    showBand(band);
}

void CSizableWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_resizing) {
        const QRect band = bandRect();
        hideBand();
        // A press and release without a move has no band, and the window keeps its geometry.
        if (band.isValid()) {
            QRect target = band;
            target.setSize(band.size().expandedTo(backgroundSize()));
            setGeometry(target);
        }
        m_resizing = false;
        m_hitArea = 0;
    }
    CTopSkinWindow::mouseReleaseEvent(event);
}

void CSizableWindow::enterEvent(QEnterEvent *event)
{
    m_hitArea = 0;
    CTopSkinWindow::enterEvent(event);
}

void CSizableWindow::leaveEvent(QEvent *event)
{
    // The cursor set over the corner would otherwise still be in force when the mouse comes back
    // elsewhere.
    setCursor(Qt::ArrowCursor);
    m_hitArea = 0;
    CTopSkinWindow::leaveEvent(event);
}
