/*
 * Shows and stores one entry of the profile's transport list, chosen by the index given to the
 * constructor. Values are loaded once at construction and written back when the dialog emits
 * aApply. UpdateData stores the port without a range check, so CheckValues has to accept the text
 * before that signal comes.
 */
#include "dialogs/CPPSTransport.h"

#include "Common/CProfile.h"
#include "Common/base/SettingsXml.h"
#include "dialogs/PortCheck.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace
{

const char *const NetworkCaptions[] = { "ICQ", "MSN", "AIM", "Yahoo!" };

} // namespace

CPPSTransport::CPPSTransport(CDlgSettings *parent, int index)
    : QWidget(parent)
    , m_dialog(parent)
    , m_index(index)
{
    auto *frame = new QGroupBox(caption(), this);
    frame->setGeometry(0, 0, 420, 340);
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 6, 10, 10);
    grid->setVerticalSpacing(2);
    grid->setAlignment(Qt::AlignTop);

    // Puts a label and its edit on one grid row and returns the edit, which the frame owns.
    const auto addRow = [&](int row, const char *caption) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), frame), row, 0);
        auto *edit = new QLineEdit(frame);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    m_host = addRow(0, "Host");
    m_port = addRow(1, "Port");
    m_login = addRow(2, "Login");
    m_password = addRow(3, "Password");
    m_password->setEchoMode(QLineEdit::Password);

    m_autoConnect
        = new QCheckBox(QStringLiteral("Automaticaly connect to this network during startup"), frame);
    // Placed by hand below the four rows, since it is not part of the grid.
    m_autoConnect->move(10, 120);
    m_autoConnect->setFixedWidth(350);

    connect(parent, &CDlgSettings::aApply, this, &CPPSTransport::OnOk);
    UpdateData(false);
}

void CPPSTransport::UpdateData(bool save)
{
    CProfile *profile = m_dialog->profile();
    // The sign is tested before the cast to std::size_t, where -1 would become a huge position.
    // With no profile or no such entry the page stays blank and saves nothing.
    if (!profile || m_index < 0 || m_index >= int(profile->options.transports.size()))
        return;
    CTransportSettings &settings = profile->options.transports[std::size_t(m_index)];
    if (save) {
        settings.strHost = m_host->text();
        settings.nPort = int(leadingDecimal(QString::fromLatin1(m_port->text().toLatin1())));
        settings.strLogin = m_login->text();
        settings.strPassword = m_password->text();
        settings.bAutoConnect = m_autoConnect->isChecked();
        return;
    }
    m_host->setText(settings.strHost);
    m_port->setText(QString::number(settings.nPort));
    m_login->setText(settings.strLogin);
    m_password->setText(settings.strPassword);
    m_autoConnect->setChecked(settings.bAutoConnect);
}

bool CPPSTransport::CheckValues()
{
    // Only the upper end is tested: 65535 passes and 65536 is refused. Unlike on the proxy page,
    // there is no lower limit of 1.
    if (leadingPortNumber(m_port->text()) <= HighestPort)
        return true;
    refusePort(this, caption());
    return false;
}

QString CPPSTransport::caption() const
{
    // Four captions make 0 to 3 valid; index 4 or -1 gives an empty caption instead of reading
    // outside the array.
    const bool known = m_index >= 0 && m_index < int(std::size(NetworkCaptions));
    return known ? QString::fromLatin1(NetworkCaptions[m_index]) : QString();
}

void CPPSTransport::OnOk()
{
    UpdateData(true);
}
