/*
 * Collects a new contact from the user and emits it as add, once for a typed contact and once per
 * entry for an imported list. A translation runs in two steps: getTransID sends the legacy ID out
 * and notes the request id, and the answer with that id fills in the address and nickname. Until
 * then m_bPending blocks a second request, and closing the dialog cancels the open one. The row
 * number of the service box ties together the shown names, the network keys and the gateway
 * search.
 */
#include "dialogs/AddUserDlg.h"

#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "Common/SystemServices.h"
#include "Common/TextUtils.h"
#include "Common/config/Endpoints.h"
#include "dialogs/ContactListImport.h"
#include "jabber/types/CJabRoster.h"
#include "skin/Dialogs.h"

#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QSignalBlocker>

namespace
{

// The order must match serviceKey, since both are indexed by the combo box row. The macro only
// marks the texts for translation; the constructor's tr() looks them up, so the context has to
// remain AddUserDlg.
const char *const ServiceNames[AddUserDlg::ServiceCount] = {
    QT_TRANSLATE_NOOP("AddUserDlg", "Tessaline Messenger"),
    QT_TRANSLATE_NOOP("AddUserDlg", "America Online (AIM)"),
    QT_TRANSLATE_NOOP("AddUserDlg", "Mirabilis (ICQ)"),
    QT_TRANSLATE_NOOP("AddUserDlg", "Microsoft (MSN)"),
    QT_TRANSLATE_NOOP("AddUserDlg", "Yahoo (YIM)"),
};

QIcon applicationIcon()
{
    return QIcon(QPixmap::fromImage(loadSkinIcon(QStringLiteral("icon_48"))));
}

} // namespace

AddUserUI::AddUserUI(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
}

AddUserDlg *AddUserDlg::instance = nullptr;

QString AddUserDlg::serviceKey(int row)
{
    switch (row) {
    case 0:
        return Endpoints::homeDomain();
    case 1:
        return QStringLiteral("aol");
    case 2:
        return QStringLiteral("icq");
    case 3:
        return QStringLiteral("msn");
    case 4:
        return QStringLiteral("yahoo");
    // Also covers -1, which a combo box gives when nothing is selected.
    default:
        return QString();
    }
}

AddUserDlg::AddUserDlg(const QStringList &agents, const QStringList &, const QStringList &groups,
    MSTATUS ownStatus, QWidget *parent, const char *name)
    : AddUserUI(parent)
    , m_lstAgents(agents)
    , m_nOwnStatus(ownStatus)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(false);
    // Closing deletes the object, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    // The newest dialog takes over the static pointer, which is why the destructor clears it only
    // when it still points to itself.
    instance = this;
    setWindowTitle(makeCaption(tr("Add User")));
    const QIcon icon = applicationIcon();
    setWindowIcon(icon);

    // The service caption keeps its place unless the desktop's font needs
    // more room; the combo box gives way to it.
    const int captionWidth = TextLabel5->sizeHint().width();
    if (captionWidth > TextLabel5->width()) {
        // The right edge of the combo box stays put while its left edge moves. With the caption at
        // x 10 and 120 wide and the edge at 299, the box starts at 138 and is 299 - 138 + 1 = 162
        // wide; the 1 is there because right() is the last pixel inside.
        const int right = cb_service->geometry().right();
        TextLabel5->resize(captionWidth, TextLabel5->height());
        cb_service->setGeometry(TextLabel5->x() + captionWidth + 8, cb_service->y(),
            right - (TextLabel5->x() + captionWidth + 8) + 1, cb_service->height());
    }

    for (int row = 0; row < ServiceCount; ++row)
        cb_service->addItem(tr(ServiceNames[row]));
    cb_service->setItemIcon(0, icon);
    // ok() recognises this entry by its translated text, so both places must use the same string.
    cb_group->addItem(tr("<None>"));
    cb_group->addItems(groups);
    // completer() is null for a combo box that is not editable, so the form has to keep cb_group
    // editable.
    cb_group->completer()->setCompletionMode(QCompleter::InlineCompletion);
    pb_add->setDefault(true);

    connect(cb_service, &QComboBox::activated, this, &AddUserDlg::serviceActivated);
    connect(pb_add, &QPushButton::clicked, this, &AddUserDlg::ok);
    connect(pb_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(pb_transGet, &QPushButton::clicked, this, &AddUserDlg::getTransID);
    connect(btnImport, &QPushButton::clicked, this, &AddUserDlg::slotImport);
    connect(le_transPrompt, &QLineEdit::textChanged, this, &AddUserDlg::slotTransPromptChanged);
    connect(pb_help, &QPushButton::clicked, this, &AddUserDlg::OnHelp);
}

AddUserDlg::~AddUserDlg()
{
    if (instance == this)
        instance = nullptr;
    // Signals still reach their receivers here, because the connections are removed only later, in
    // the QObject destructor.
    if (m_bPending)
        emit signalCancelTransaction(m_strPendingId);
}

void AddUserDlg::ok()
{
    const QString typed = le_transPrompt->text();
    QString jid;
    if (!typed.isEmpty()) {
        QString user = typed;
        user.replace(QLatin1Char('@'), QLatin1Char('%'));
        jid = user + QLatin1Char('@') + serviceKey(cb_service->currentIndex());
    } else if (!le_jid->text().isEmpty()) {
        // The address a gateway translated the ID into; typing an ID drops it.
        jid = le_jid->text();
    } else {
        Dialogs::information(this, tr("Add User: Error"), tr("Please fill in the User ID"));
        return;
    }
    QString group = cb_group->currentText();
    if (group == tr("<None>"))
        group.clear();
    emit add(CAddUserInfo { jid, le_nick->text(), group });
    accept();
}

void AddUserDlg::localUpdate(const CJabRosterEntry &own)
{
    m_nOwnStatus = own.status();
    if (m_nOwnStatus == MSTATUS::Offline)
        close();
}

// Walks the agents in their given order and compares the part before the first dot, ignoring case.
// For row 2, ICQ.example.org matches and chat.icq.example.org does not.
QString AddUserDlg::gatewayFor(int row) const
{
    if (row <= 0 || row >= ServiceCount)
        return QString();
    QStringList labels { serviceKey(row) };
    // Gateways for this network may go by either label; the first agent matching one of them wins.
    if (row == 1)
        labels << QStringLiteral("aim");
    for (const QString &agent : m_lstAgents) {
        const QString firstLabel = agent.section(QLatin1Char('.'), 0, 0);
        if (labels.contains(firstLabel, Qt::CaseInsensitive))
            return agent;
    }
    return QString();
}

void AddUserDlg::setTranslationEnabled(bool enabled)
{
    cb_service->setEnabled(enabled);
    le_transPrompt->setEnabled(enabled);
    pb_transGet->setEnabled(enabled);
}

void AddUserDlg::getTransID()
{
    if (m_bPending)
        return;
    const QString gateway = gatewayFor(cb_service->currentIndex());
    if (gateway.isEmpty()) {
        showTranslationError();
        return;
    }
    setTranslationEnabled(false);
    // Emptied so that an id from an earlier request cannot be taken for the new one; the receiver
    // writes the new id through the pointer.
    m_strPendingId.clear();
    emit signalSetGateway(gateway, le_transPrompt->text(), &m_strPendingId);
    m_bPending = true;
}

void AddUserDlg::slotSetGatewayResponse(const QString &id, bool ok, const QString &jid)
{
    // Answers to other requests, or ones that arrive when nothing is pending, must not touch the
    // fields.
    if (!m_bPending || id != m_strPendingId)
        return;
    setTranslationEnabled(true);
    m_bPending = false;
    if (!ok) {
        showTranslationError();
        le_transPrompt->setFocus();
        return;
    }
    // Saved before the field is cleared, as the typed ID becomes the suggested nickname. The empty
    // field also matters to ok(), which uses the translated address only when no ID is typed.
    const QString typed = le_transPrompt->text();
    {
        // Emptying the ID field must neither empty the nickname nor drop the
        // translated address.
        const QSignalBlocker blocker(le_transPrompt);
        le_transPrompt->clear();
    }
    le_jid->setText(jid);
    le_nick->setText(typed);
    le_jid->setCursorPosition(0);
    le_nick->setCursorPosition(0);
    le_nick->setFocus();
    le_nick->selectAll();
}

void AddUserDlg::slotGetGatewayResponse(const QString &id, bool ok, const QString &text)
{
    if (!m_bPending || id != m_strPendingId)
        return;
    m_bPending = false;
    if (!ok) {
        showTranslationError();
        return;
    }
    gb_trans->setEnabled(true);
    // The text comes from the gateway, so it is converted by SafeRichText before the label shows
    // it.
    lb_transDesc->setText(SafeRichText::asRichText(text));
}

void AddUserDlg::slotTransPromptChanged(const QString &text)
{
    // The nickname follows the ID as it is typed, replacing whatever was there. The translated
    // address belonged to the earlier ID and is dropped.
    le_nick->setText(text);
    le_jid->clear();
}

void AddUserDlg::showTranslationError()
{
    const QString examples[] = {
        QStringLiteral("user@jabber.example.org"),
        tr("aoluser@[Jabber ID of AIM Transport]"),
        tr("1234567@[Jabber ID of ICQ Transport]"),
        tr("user%hotmail.com@[Jabber ID of MSN Transport]"),
    };
    QString text = tr("<qt>\nThere was an error getting the Service ID translation information. The \"%1\" "
                      "service may not support this feature.  In this case you will need to enter the "
                      "Jabber ID manually for the contact you wish to add.  Examples:<br>\n<br>\n")
                       .arg(SafeRichText::escape(cb_service->currentText()));
    // The examples are added after arg() has run, so the % in them is not read as a placeholder.
    // They are escaped because the message is rich text.
    for (const QString &example : examples)
        text += QStringLiteral("&nbsp;&nbsp;") + SafeRichText::escape(example) + QStringLiteral("<br>\n");
    text += QStringLiteral("</qt>");
    Dialogs::information(this, makeCaption(tr("Error")), text);
}

void AddUserDlg::slotImport()
{
    const QString path = Dialogs::getOpenFileName(this, tr("Import Contacts"), QDir::homePath(),
        tr("Mirabilis ICQ Files (*.clb);;AIM Files (*.blt);;MSN Contact Lists (*.ctt)"));
    if (path.isEmpty())
        return;
    int skipped = 0;
    const QList<CAddUserInfo> contacts = ContactListImport::readFile(path, &skipped);
    // A receiver of add may cause this dialog to be deleted. The guard turns null then, and the
    // loop leaves without touching any member.
    QPointer<AddUserDlg> alive(this);
    for (const CAddUserInfo &contact : contacts) {
        emit add(contact);
        if (!alive)
            return;
    }
    // A list that yields nothing must not pass for a finished import, nor
    // one that left entries out for a whole one.
    const QString name = QFileInfo(path).fileName();
    // Stays empty when everything was imported, and no box appears. Three contacts with two
    // skipped give both sentences; none with two skipped gives the failure text and the count. The
    // file name is filled in last, so a %1 in it is not replaced.
    QString report;
    if (contacts.isEmpty())
        report = tr("No contacts could be imported from %1.").arg(name);
    else if (skipped > 0)
        report = tr("%1 contacts were imported from %2.").arg(contacts.size()).arg(name);
    if (skipped > 0)
        report += QLatin1Char('\n')
            + tr("%1 entries were left out: IDs with markup or control characters, or more than %2 contacts.")
                  .arg(skipped)
                  .arg(ContactListImport::MaxContacts);
    if (!report.isEmpty())
        Dialogs::information(this, makeCaption(tr("Import Contacts")), SafeRichText::asRichText(report));
    // Checked again because the dialog may have been closed and deleted while the report was on
    // screen.
    if (alive)
        accept();
}

void AddUserDlg::OnHelp()
{
    showHelp(QStringLiteral("Help33.html"));
}

void AddUserDlg::serviceActivated(int) { }
