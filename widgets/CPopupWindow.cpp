/*
 * Shows one notice and ends it by timer or click. The constructor fills the labels through
 * OnSkinChanged() and starts the timer; replaceContent() reuses the same window for another
 * contact. Each close passes through closeEvent(), which takes the popup off its station before
 * the object is deleted.
 */
#include "widgets/CPopupWindow.h"

#include "skin/SkinColor.h"
#include "skin/SkinFont.h"
#include "widgets/CPopupWindowDockStation.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>

namespace
{

constexpr WFlags PopupFlags = WFlag::TopLevel | WFlag::Customize | WFlag::SysMenu | WFlag::Minimize
    | WFlag::Maximize | WFlag::Tool | WFlag::StaysOnTop | WFlag::NoBorder | WFlag::DestructiveClose;

QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The body is a peer's nickname: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

CPopupWindow::CPopupWindow(const QString &text, CPopupWindowDockStation *station, const QString &jid,
    const QString &name, const char *section, QWidget *parent)
    : CTopSkinWindow(section, parent, "popup_window", false, PopupFlags)
    , m_titleLabel(plainLabel(this))
    , m_bodyLabel(plainLabel(this))
    , m_station(station)
    , m_jid(jid)
    , m_name(name)
    , m_text(text)
    , m_messagePopup(!text.isNull())
    , m_lifeTimer(new QTimer(this))
{
    // A notice must not take the keyboard from the window the user types in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Both labels must exist by now, since this call sets their text, colours and geometry.
    OnSkinChanged();
    m_lifeTimer->setSingleShot(true);
    connect(m_lifeTimer, &QTimer::timeout, this, [this] { close(); });
    m_lifeTimer->start(LifeMs);
}

void CPopupWindow::replaceContent(const QString &text, const QString &jid, const QString &name)
{
    m_text = text;
    m_jid = jid;
    m_name = name;
    // Null and empty differ here: an empty text still makes a message popup, only a null one means
    // online.
    m_messagePopup = !text.isNull();
    m_titleLabel->setText(m_messagePopup ? tr("Message From:") : tr("User Online"));
    m_bodyLabel->setText(m_name);
    // Starting a running timer restarts it, so the new notice gets the full LifeMs.
    m_lifeTimer->start(LifeMs);
    raise();
}

CPopupWindow::~CPopupWindow()
{
    // Covers a popup deleted without being closed; after a close this does nothing, as m_station
    // is already null.
    leaveStation();
}

void CPopupWindow::leaveStation()
{
    if (m_station)
        m_station->RemovePopup(this);
    m_station = nullptr;
}

bool CPopupWindow::isInCaption(int, int)
{
    return true;
}

void CPopupWindow::OnSkinChanged()
{
    CTopSkinWindow::OnSkinChanged();
    const QColor background = skinColor(GetLong("background_color"));
    for (QWidget *widget : { static_cast<QWidget *>(this), static_cast<QWidget *>(m_titleLabel),
             static_cast<QWidget *>(m_bodyLabel) }) {
        setSkinBackground(widget, background);
        widget->setAutoFillBackground(widget != this);
    }
    QFont font;
    if (skinFont(*this, font)) {
        font.setItalic(true);
        setFont(font);
        m_titleLabel->setFont(font);
        m_bodyLabel->setFont(font);
    }
    m_titleLabel->setText(m_messagePopup ? tr("Message From:") : tr("User Online"));
    m_bodyLabel->setText(m_name);
    const int w = width();
    const int h = height();
    // The size is read after the base call, so one set there counts. At 200 by 120 the title takes
    // 188 by 20 and the body 188 by 68, ending at 114 and leaving a 6 pixel margin below.
    m_titleLabel->setGeometry(6, 26, w - 12, 20);
    m_bodyLabel->setGeometry(6, 46, w - 12, h - 52);
}

void CPopupWindow::mousePressEvent(QMouseEvent *)
{
    // The click is reported before close(), because closing clears m_station.
    if (m_station)
        m_station->popupClicked(this);
    close();
}

void CPopupWindow::closeEvent(QCloseEvent *event)
{
    // A closed popup is gone for the station at once, though it is deleted later.
    event->accept();
    leaveStation();
}
