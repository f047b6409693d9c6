/*
 * Runs one search of a service's user directory: the constructor turns the service's form into
 * line edits, doSubmitForm sends the filled form out as a signal, and putSearchFormResponse turns
 * the answer into rows that doAdd and doInfo act on. m_busy marks the time from submit until
 * answer, stop, close or loss of connection, and the Search and Stop buttons follow it along with
 * the user's own status. The requests themselves are made by whoever handles the signals.
 */
#include "dialogs/CDlgUsersSearch.h"

#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "dialogs/CSearchResultItem.h"
#include "jabber/types/CJabRoster.h"
#include "skin/Dialogs.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

SearchUI::SearchUI(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    // Named before setupUi, whose generated code gives the form's own name only to a widget that
    // has none yet.
    if (name)
        setObjectName(QString::fromLatin1(name));
    setupUi(this);
    gb_searchLayout->setAlignment(searchFieldsLayout, Qt::AlignTop);
}

CDlgUsersSearch::CDlgUsersSearch(
    const QString &service, const CJabForm &form, MSTATUS ownStatus, QWidget *parent, const char *name)
    : SearchUI(parent, name, Qt::Window)
    , CKeyWnd(true, QString::fromLatin1(Kind), this, stripResource(service))
    , m_service(service)
    , m_form(form)
    , m_ownStatus(ownStatus)
{
    // close() destroys the window, so a pointer from find must not be kept past it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Users Search"));
    if (const CIconSet *icons = iconSet())
        setWindowIcon(QPixmap::fromImage(icons->mainImage));

    auto *stretch = new QWidget(this);
    stretch->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    SearchUILayout->insertWidget(SearchUILayout->indexOf(line), stretch);

    auto *instructions = new QLabel(gb_search);
    // The instructions are the service's text: shown, never read as markup.
    instructions->setText(QStringLiteral("<qt>%1</qt>").arg(SafeRichText::escape(m_form.instructions())));
    instructions->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    instructions->setWordWrap(true);
    searchFieldsLayout->insertWidget(0, instructions);

    auto *fields = new QWidget(gb_search);
    auto *grid = new QGridLayout(fields);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(8);
    int row = 0;
    // One row per field, none skipped: edit i belongs to field i, and doSubmitForm writes the
    // values back by that index alone. Leaving a field out here would shift the later values onto
    // the wrong fields.
    for (const auto &field : m_form) {
        auto *label = new QLabel(field->displayName(), fields);
        auto *edit = new QLineEdit(field->value(), fields);
        edit->setMinimumWidth(120);
        if (field->kind() == CJabFormField::Password)
            edit->setEchoMode(QLineEdit::Password);
        connect(edit, &QLineEdit::returnPressed, this, &CDlgUsersSearch::doSubmitForm);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        m_labels << label;
        m_edits << edit;
        ++row;
    }
    searchFieldsLayout->insertWidget(1, fields);
    if (!m_edits.isEmpty())
        m_edits.first()->setFocus();

    lv_results->sortByColumn(CSearchResultItem::Nickname, Qt::AscendingOrder);
    pb_add->setEnabled(false);
    pb_info->setEnabled(false);
    pb_stop->setEnabled(false);
    pb_search->setEnabled(m_ownStatus != MSTATUS::Offline);

    connect(pb_close, &QPushButton::clicked, this, &QWidget::close);
    connect(pb_search, &QPushButton::clicked, this, &CDlgUsersSearch::doSubmitForm);
    connect(pb_stop, &QPushButton::clicked, this, &CDlgUsersSearch::doStop);
    connect(pb_add, &QPushButton::clicked, this, &CDlgUsersSearch::doAdd);
    connect(pb_info, &QPushButton::clicked, this, &CDlgUsersSearch::doInfo);
    connect(lv_results, &QTreeWidget::itemSelectionChanged, this, &CDlgUsersSearch::selectionChanged);
}

CDlgUsersSearch::~CDlgUsersSearch() = default;

CDlgUsersSearch *CDlgUsersSearch::find(const QString &address)
{
    // Strips the address as the constructor does; both keys must be formed alike or the lookup
    // misses.
    return qobject_cast<CDlgUsersSearch *>(
        findRegisteredWindow(QString::fromLatin1(Kind), stripResource(address)));
}

CSearchResultItem *CDlgUsersSearch::selectedResult() const
{
    const QList<QTreeWidgetItem *> selected = lv_results->selectedItems();
    return selected.isEmpty() ? nullptr : static_cast<CSearchResultItem *>(selected.first());
}

void CDlgUsersSearch::clearResults()
{
    lv_results->clear();
    pb_add->setEnabled(false);
    pb_info->setEnabled(false);
}

void CDlgUsersSearch::becomeIdle()
{
    m_busy = false;
    pb_search->setEnabled(m_ownStatus != MSTATUS::Offline);
    pb_stop->setEnabled(false);
}

void CDlgUsersSearch::doSubmitForm()
{
    // Return in a line edit gets here without the button, so a running search or an offline user
    // must be ruled out again.
    if (m_busy || !pb_search->isEnabled())
        return;
    clearResults();
    CJabForm filled = m_form;
    for (int i = 0; i < filled.count() && i < m_edits.size(); ++i)
        filled.at(i)->setValue(m_edits.at(i)->text());
    pb_search->setEnabled(false);
    pb_stop->setEnabled(true);
    // State is set before the signal goes out: a directly connected slot may answer at once, and
    // its becomeIdle must not be overwritten afterwards. The old id is emptied so that a stop
    // cannot name an earlier request; the receiver can fill in the new one through the pointer.
    m_busy = true;
    m_transaction.clear();
    emit signalSubmitForm(filled, &m_transaction);
}

void CDlgUsersSearch::doStop()
{
    if (!m_busy || !pb_stop->isEnabled())
        return;
    emit signalCancelTransaction(m_transaction);
    becomeIdle();
}

void CDlgUsersSearch::putSearchFormResponse(CJabRoster *results)
{
    // Idle first, so that a failed search can be repeated too. Null means failure and shows a
    // message; an empty roster just leaves the list empty.
    becomeIdle();
    if (!results) {
        Dialogs::information(this, tr("Error"), tr("There was an error retrieving search results."));
        return;
    }
    for (const auto &entry : *results) {
        const QStringList texts { entry->name, entry->firstName(), entry->lastName(), entry->email(),
            Jid(entry->jid).user() };
        new CSearchResultItem(lv_results, texts, entry->jid);
    }
}

void CDlgUsersSearch::localUpdate(const CJabRosterEntry &own)
{
    const MSTATUS was = m_ownStatus;
    // Set before becomeIdle, which reads it to decide on the Search button.
    m_ownStatus = own.status();
    if (m_ownStatus == MSTATUS::Offline) {
        // The request died with the connection: nothing to cancel.
        becomeIdle();
        pb_search->setEnabled(false);
        clearResults();
    } else if (was == MSTATUS::Offline && !m_busy) {
        // Coming back from offline switches Search on again; a change from away to online during a
        // search leaves it disabled.
        pb_search->setEnabled(true);
    }
}

void CDlgUsersSearch::selectionChanged()
{
    const bool selected = selectedResult() != nullptr;
    pb_add->setEnabled(selected);
    pb_info->setEnabled(selected);
}

void CDlgUsersSearch::doAdd()
{
    const CSearchResultItem *item = selectedResult();
    if (!item)
        return;
    // Copied before the signal, so the message below still has the nickname if a slot empties the
    // list.
    const QString nick = item->text(CSearchResultItem::Nickname);
    emit aAdd(item->jid(), nick, QString());
    Dialogs::information(this, tr("Add User"),
        SafeRichText::asRichText(tr("%1 has been added to your contact list.").arg(nick)));
}

void CDlgUsersSearch::doInfo()
{
    if (const CSearchResultItem *item = selectedResult())
        emit aInfo(item->jid());
}

void CDlgUsersSearch::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    SearchUI::keyPressEvent(event);
}

void CDlgUsersSearch::closeEvent(QCloseEvent *event)
{
    // The Close button, Escape and the window frame lead here, so a running request is cancelled
    // in each case. Clearing m_busy keeps a second close event from cancelling it again.
    if (m_busy)
        emit signalCancelTransaction(m_transaction);
    m_busy = false;
    event->accept();
}
