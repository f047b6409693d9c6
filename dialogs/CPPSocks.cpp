/*
 * Edits the default proxy held by the single CAppConfig instance, so it needs no profile. The
 * radio buttons' ids serve as the stored proxy type, which links the constructor, UpdateData and
 * CheckValues. Widgets are filled at construction and copied back when the dialog emits aApply;
 * UpdateData does not check the port itself, so CheckValues has to come first.
 */
#include "dialogs/CPPSocks.h"

#include "Common/CAppConfig.h"
#include "Common/base/SettingsXml.h"
#include "dialogs/PortCheck.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{

// The common width of 80 pixels lines up the edits of the address, username and password rows.
QLabel *fixedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(80);
    return label;
}

} // namespace

CPPSocks::CPPSocks(CDlgSettings *parent)
    : QWidget(parent)
    , m_type(std::make_unique<QButtonGroup>())
{
    auto *frame = new QGroupBox(QStringLiteral("Fire Wall"), this);
    frame->setGeometry(0, 0, 420, 340);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 10, 10, 10);
    column->addSpacing(8);

    auto *connection = new QGroupBox(QStringLiteral("Conection"), frame);
    auto *types = new QVBoxLayout(connection);
    // The position here is the button id and the stored nProxyType: 0 direct, 1 SOCKS4, 2 SOCKS5.
    // Reordering the names would change the meaning of saved settings and of the test in
    // CheckValues.
    const char *const typeNames[] = { "&Direct", "&SOCKS4", "&SOCKS5" };
    for (int id = 0; id < 3; ++id) {
        auto *radio = new QRadioButton(QString::fromLatin1(typeNames[id]), connection);
        types->addWidget(radio);
        // The group only tracks which button is checked; the radio buttons themselves belong to
        // the connection box.
        m_type->addButton(radio, id);
    }
    m_type->setExclusive(true);
    column->addWidget(connection);

    auto *addressRow = new QHBoxLayout;
    addressRow->addWidget(fixedLabel(QStringLiteral("Address:"), frame));
    m_address = new QLineEdit(frame);
    addressRow->addWidget(m_address);
    addressRow->addWidget(new QLabel(QStringLiteral("Port:"), frame));
    m_port = new QLineEdit(frame);
    m_port->setFixedWidth(60);
    addressRow->addWidget(m_port);
    column->addLayout(addressRow);

    auto *userRow = new QHBoxLayout;
    userRow->addWidget(fixedLabel(QStringLiteral("Username:"), frame));
    m_user = new QLineEdit(frame);
    userRow->addWidget(m_user);
    userRow->addSpacing(105);
    column->addLayout(userRow);

    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(fixedLabel(QStringLiteral("Password:"), frame));
    m_password = new QLineEdit(frame);
    m_password->setEchoMode(QLineEdit::Password);
    passwordRow->addWidget(m_password);
    passwordRow->addSpacing(105);
    column->addLayout(passwordRow);

    m_socks5Auth = new QCheckBox(QStringLiteral("Use username/password for SOCKS5 proxy"), frame);
    column->addWidget(m_socks5Auth);
    column->addSpacing(200);

    connect(parent, &CDlgSettings::aApply, this, &CPPSocks::OnOk);
    UpdateData(false);
}

// Defined here because the header only forward-declares QButtonGroup, and unique_ptr needs the
// complete type to delete it.
CPPSocks::~CPPSocks() = default;

void CPPSocks::UpdateData(bool save)
{
    CProxySettings &proxy = CAppConfig::instance().defaultproxy;
    if (save) {
        // The id of the checked button, or -1 when none is checked.
        proxy.nProxyType = m_type->checkedId();
        proxy.strProxyHost = m_address->text();
        proxy.nProxyPort = int(leadingDecimal(QString::fromLatin1(m_port->text().toLatin1())));
        proxy.bUserSocks5Pwd = m_socks5Auth->isChecked();
        proxy.strUsername = m_user->text();
        proxy.strPassword = m_password->text();
        return;
    }
    // A stored type without a button, such as 3, gives null here; the radio buttons are then left
    // as they were.
    if (QAbstractButton *button = m_type->button(proxy.nProxyType))
        button->setChecked(true);
    m_address->setText(proxy.strProxyHost);
    m_port->setText(QString::number(proxy.nProxyPort));
    m_socks5Auth->setChecked(proxy.bUserSocks5Pwd);
    m_user->setText(proxy.strUsername);
    m_password->setText(proxy.strPassword);
}

bool CPPSocks::CheckValues()
{
    // The port of a direct connection is not used; a proxy's would be cut
    // to 16 bits and reach some other port.
    const int type = m_type->checkedId();
    // Only the two SOCKS ids need a port, so with any other choice whatever stands in the port
    // field is accepted.
    if (type != 1 && type != 2)
        return true;
    const qint64 port = leadingPortNumber(m_port->text());
    // 1080 passes, while 0 and 70000 are refused; cut to 16 bits, 70000 would turn into 4464.
    if (port >= 1 && port <= HighestPort)
        return true;
    refusePort(this, QStringLiteral("Fire Wall"));
    return false;
}

void CPPSocks::OnOk()
{
    UpdateData(true);
}
