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
    , m_pTitle(plainLabel(this))
    , m_pBody(plainLabel(this))
    , m_pStation(station)
    , m_jid(jid)
    , m_name(name)
    , m_text(text)
    , m_bMessage(!text.isNull())
    , m_pLife(new QTimer(this))
{
    // A notice must not take the keyboard from the window the user types in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    OnSkinChanged();
    m_pLife->setSingleShot(true);
    connect(m_pLife, &QTimer::timeout, this, [this] { close(); });
    m_pLife->start(LifeMs);
}

void CPopupWindow::replaceContent(const QString &text, const QString &jid, const QString &name)
{
    m_text = text;
    m_jid = jid;
    m_name = name;
    m_bMessage = !text.isNull();
    m_pTitle->setText(m_bMessage ? tr("Message From:") : tr("User Online"));
    m_pBody->setText(m_name);
    m_pLife->start(LifeMs);
    raise();
}

CPopupWindow::~CPopupWindow()
{
    leaveStation();
}

void CPopupWindow::leaveStation()
{
    if (m_pStation)
        m_pStation->RemovePopup(this);
    m_pStation = nullptr;
}

bool CPopupWindow::isInCaption(int, int)
{
    return true;
}

void CPopupWindow::OnSkinChanged()
{
    CTopSkinWindow::OnSkinChanged();
    const QColor background = skinColor(GetLong("background_color"));
    for (QWidget *widget :
        { static_cast<QWidget *>(this), static_cast<QWidget *>(m_pTitle), static_cast<QWidget *>(m_pBody) }) {
        setSkinBackground(widget, background);
        widget->setAutoFillBackground(widget != this);
    }
    QFont font;
    if (skinFont(*this, font)) {
        font.setItalic(true);
        setFont(font);
        m_pTitle->setFont(font);
        m_pBody->setFont(font);
    }
    m_pTitle->setText(m_bMessage ? tr("Message From:") : tr("User Online"));
    m_pBody->setText(m_name);
    const int w = width();
    const int h = height();
    m_pTitle->setGeometry(6, 26, w - 12, 20);
    m_pBody->setGeometry(6, 46, w - 12, h - 52);
}

void CPopupWindow::mousePressEvent(QMouseEvent *)
{
    if (m_pStation)
        m_pStation->popupClicked(this);
    close();
}

void CPopupWindow::closeEvent(QCloseEvent *event)
{
    // A closed popup is gone for the station at once, though it is deleted later.
    event->accept();
    leaveStation();
}
