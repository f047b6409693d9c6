/*
 * Stacks skinned buttons in a widget inside a scroll area whose own scroll bars are off, and moves
 * that widget with two small buttons below it. OnSkinChanged() drives the content: it reads
 * colour, spacing and the list of sections, then throws the old buttons away and makes new ones.
 * Changes to the content or to the window's size end in updateScrollButtons(), which compares the
 * height of the strip with the room for it. Clicks on the strip's buttons leave through the one
 * signal OnButtonClicked.
 */
#include "skin/BtnScrollView.h"

#include "skin/CSkinScrollButton.h"
#include "skin/SkinColor.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// A missing member is reported (with the file and line) and the call goes
// on without it; the toolbar never ends the program.
#define WARN_UNLESS(condition)                                                                               \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            qWarning("ASSERT: \"%s\" in file %s, line %d", #condition, __FILE__, __LINE__);                  \
    } while (false)

namespace
{
// Pixels moved by one click, or by one repeat while the button is held.
constexpr int ScrollStep = 20;
}

CBtnScrollView::CBtnScrollView(const char *section, QWidget *parent, const char *name, WFlags f)
    : QWidget(parent)
    , CSkinedObject(section)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    applyWFlags(this, f);
    m_pScrollView = new QScrollArea(this);
    m_pScrollView->move(0, 0);
    // Virtual calls made in this constructor reach this class's versions; an override in a
    // subclass does not run yet.
    initScrollView();
    m_pVBox = new QWidget(m_pScrollView->viewport());
    // The layout must exist before setWidget(), and before initVBox(), which uses it without a
    // test.
    new QVBoxLayout(m_pVBox);
    m_pScrollView->setWidget(m_pVBox);
    initVBox();
    createScrollButtons();
    setBackgroundColor(QColor(127, 127, 127));
    // Comes last because it fills the strip and shows or hides the scroll buttons, so all of them
    // must exist by now.
    OnSkinChanged();
}

void CBtnScrollView::initScrollView()
{
    WARN_UNLESS(m_pScrollView);
    if (!m_pScrollView)
        return;
    m_pScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScrollView->setFrameShape(QFrame::NoFrame);
    // Tab goes to the link buttons, not to the area that scrolls them.
    m_pScrollView->setFocusPolicy(Qt::NoFocus);
}

void CBtnScrollView::initVBox()
{
    WARN_UNLESS(m_pVBox);
    if (!m_pVBox)
        return;
    m_pVBox->layout()->setContentsMargins(0, 0, 0, 0);
    m_pVBox->layout()->setSpacing(2);
}

void CBtnScrollView::createScrollButtons()
{
    m_scrollUp = new CSkinButton("main_toolbar_scroll_up", this);
    m_scrollDown = new CSkinButton("main_toolbar_scroll_down", this);
    for (CSkinButton *button : { m_scrollUp, m_scrollDown }) {
        button->resize(20, 10);
        // Holding the button down repeats clicked, so the strip keeps moving.
        button->setAutoRepeat(true);
        // Hidden until updateScrollButtons() finds that the strip is too tall; resizeEvent() gives
        // them their places.
        button->hide();
    }
    connect(m_scrollUp, &QAbstractButton::clicked, this, &CBtnScrollView::ScrollUp);
    connect(m_scrollDown, &QAbstractButton::clicked, this, &CBtnScrollView::ScrollDown);
}

QScrollArea *CBtnScrollView::scrollView()
{
    return m_pScrollView;
}

QWidget *CBtnScrollView::vBox()
{
    return m_pVBox;
}

// The buttons that still exist, in the order they were added. One deleted elsewhere leaves a null
// entry in m_buttons, which is passed over here.
QList<CSkinScrollButton *> CBtnScrollView::buttons()
{
    QList<CSkinScrollButton *> list;
    for (const QPointer<CSkinScrollButton> &button : m_buttons) {
        if (button)
            list << button.data();
    }
    return list;
}

void CBtnScrollView::setSpacing(int spacing)
{
    WARN_UNLESS(m_pVBox);
    if (!m_pVBox)
        return;
    m_pVBox->layout()->setSpacing(spacing);
    // The scroll area does not resize its widget by itself, so the strip must take its new height
    // before it is compared with the viewport.
    m_pVBox->adjustSize();
    updateScrollButtons();
}

// The viewport and the strip lie over this widget, so all three get the colour; otherwise another
// shade would show between or below the buttons.
void CBtnScrollView::setBackgroundColor(const QColor &colour)
{
    setSkinBackground(this, colour);
    if (m_pScrollView)
        setSkinBackground(m_pScrollView->viewport(), colour);
    if (m_pVBox)
        setSkinBackground(m_pVBox, colour);
}

CSkinScrollButton *CBtnScrollView::addButton(const char *section)
{
    WARN_UNLESS(m_pVBox);
    if (!m_pVBox)
        return nullptr;
    // The strip owns the button and m_buttons only watches it. The returned pointer is good until
    // the next removeAllButtons(), which a skin change also calls.
    auto *button = new CSkinScrollButton(section, m_pVBox);
    m_pVBox->layout()->addWidget(button);
    m_buttons << button;
    connect(button, &CSkinButton::clicked2, this, &CBtnScrollView::OnButtonClicked);
    m_pVBox->adjustSize();
    updateScrollButtons();
    return button;
}

void CBtnScrollView::removeAllButtons()
{
    // Deleting a button also takes it out of the layout. Deleting a null pointer does nothing, so
    // buttons already gone need no test.
    for (const QPointer<CSkinScrollButton> &button : m_buttons)
        delete button.data();
    m_buttons.clear();
    if (m_pVBox)
        m_pVBox->adjustSize();
    updateScrollButtons();
}

void CBtnScrollView::ScrollUp()
{
    WARN_UNLESS(m_pScrollView);
    if (m_pScrollView)
        m_pScrollView->verticalScrollBar()->setValue(
            m_pScrollView->verticalScrollBar()->value() - ScrollStep);
}

void CBtnScrollView::ScrollDown()
{
    WARN_UNLESS(m_pScrollView);
    if (m_pScrollView)
        m_pScrollView->verticalScrollBar()->setValue(
            m_pScrollView->verticalScrollBar()->value() + ScrollStep);
}

void CBtnScrollView::ParentResize(QRect &r)
{
    CalcGeometry(r, width(), height());
}

void CBtnScrollView::OnSkinChanged()
{
    CSkinedObject::OnSkinChanged();
    setBackgroundColor(skinColor(GetLong("background_color")));
    setSpacing(GetLong("toolbar_spacing"));
    // "a|b||c" gives three sections, as empty parts are dropped; a section named twice gives two
    // buttons.
    const QStringList sections = GetString("children_objects").split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // Pointers to the old buttons die here, so whoever keeps one must fetch it again after a skin
    // change.
    removeAllButtons();
    for (const QString &section : sections)
        addButton(section.toLatin1().constData());
}

void CBtnScrollView::paintEvent(QPaintEvent *)
{
    // The scroll view and the buttons cover everything worth painting.
}

void CBtnScrollView::resizeEvent(QResizeEvent *event)
{
    const int w = width();
    const int h = height();
    if (m_pScrollView)
        m_pScrollView->resize(w, qMax(0, h - 16));
    if (m_scrollUp)
        m_scrollUp->move(w / 4 - 9, h - 12);
    if (m_scrollDown)
        m_scrollDown->move(w / 4 + 13, h - 12);
    updateScrollButtons();
    QWidget::resizeEvent(event);
}

void CBtnScrollView::updateScrollButtons()
{
    if (!m_pScrollView || !m_pVBox || !m_scrollUp || !m_scrollDown)
        return;
    // The viewport catches up with a new size only when the scroll view
    // handles its resize; the height it will have is known already.
    const bool overflow = m_pScrollView->maximumViewportSize().height() < m_pVBox->height();
    // Both appear or vanish together, wherever the strip is scrolled to: a strip of 190 pixels in
    // a height of 184 shows them, one of 184 does not.
    m_scrollUp->setVisible(overflow);
    m_scrollDown->setVisible(overflow);
}
