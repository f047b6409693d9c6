#include "dialogs/CPPUser.h"

#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "dialogs/CDlgSettings.h"
#include "dialogs/DetailsEntry.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

CPPUser::CPPUser(CDlgSettings *parent)
    : QWidget(parent)
    , m_dialog(parent)
{
    auto *frame = new QGroupBox(tr("User Details"), this);
    frame->setGeometry(0, 0, 420, 340);
    auto *column = new QVBoxLayout(frame);
    m_picture = new QLabel(frame);
    m_picture->setFixedSize(58, 56);
    column->addWidget(m_picture);
    m_summary = new QLabel(frame);
    m_summary->setTextFormat(Qt::RichText);
    m_summary->setFixedWidth(400);
    m_summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_summary);
    column->addStretch();

    m_update = new QPushButton(tr("Update From Server Directory"), frame);
    m_update->setGeometry(10, 305, qMax(150, m_update->sizeHint().width()), 24);
    connect(m_update, &QPushButton::clicked, this, &CPPUser::OnUpdate);

    connect(parent, &CDlgSettings::aApply, this, &CPPUser::OnOk);
    connect(parent, &CDlgSettings::aUserUpdateFinished, this, &CPPUser::OnUpdateFinished);
    UpdateData(false);

    // Another user's stale details are fetched as soon as the page shows;
    // the timer lets the opener connect the dialog's request first.
    if (parent->IsReadOnly() && DetailsEntry::read(parent).isExpired())
        QTimer::singleShot(0, this, &CPPUser::OnUpdate);
}

int CPPUser::ageOn(const QDate &birthday, const QDate &today)
{
    if (!birthday.isValid())
        return 0;
    int age = today.year() - birthday.year();
    // Month and day compared as a pair, so that a 29 February birthday
    // counts from 1 March in other years.
    const bool toCome = today.month() < birthday.month()
        || (today.month() == birthday.month() && today.day() < birthday.day());
    if (toCome)
        --age;
    return age < 0 ? 0 : age;
}

QString CPPUser::summaryText(const CUserInfo &info, const QDate &today)
{
    const QString layout = QStringLiteral("<b>First Name</b> %1<br>\n<b>Last Name</b> %1<br>\n"
                                          "<b>Nickname</b> %1<br>\n<b>Email</b> %1<br>\n<b>Age</b> %1\n");
    const QStringList values
        = { escapeEntities(info.FirstName), escapeEntities(info.LastName), escapeEntities(info.NickName),
              escapeEntities(info.Email), QString::number(ageOn(info.birthday, today)) };
    // Each marker takes the next value; a value holding "%1" stays as it is.
    const QStringList pieces = layout.split(QStringLiteral("%1"));
    QString text = pieces.first();
    for (int i = 1; i < pieces.size(); ++i)
        text += values.value(i - 1) + pieces.at(i);
    return text;
}

void CPPUser::UpdateData(bool save)
{
    if (save)
        return;
    const CUserInfo info = DetailsEntry::read(m_dialog);
    m_summary->setText(summaryText(info, Clock::currentDateTime().date()));
    DetailsEntry::showAvatar(m_picture, info.avatar);
}

void CPPUser::OnOk()
{
    UpdateData(true);
}

void CPPUser::OnUpdate()
{
    // Disabled first: a request that cannot be sent ends at once.
    m_update->setEnabled(false);
    emit aUpdate();
}

void CPPUser::OnUpdateFinished()
{
    UpdateData(false);
    m_update->setEnabled(true);
}
