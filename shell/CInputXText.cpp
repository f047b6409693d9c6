/*
 * Offers a multi-line text box through GetText(), which asks an installed dialog provider instead
 * when there is one. Both ways set the same accepted flag and text, so callers cannot tell them
 * apart.
 */
#include "shell/CInputXText.h"

#include "skin/Dialogs.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CInputXText::CInputXText(QWidget *parent, const char *name)
    : QDialog(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(true);
    setWindowTitle(tr("Send String"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    m_edit = new QPlainTextEdit(this);
    column->addWidget(m_edit);

    auto *row = new QHBoxLayout;
    auto *send = new QPushButton(tr("&Send"), this);
    // Return typed in the text box still inserts a line break, as the editor handles that key
    // itself.
    send->setDefault(true);
    connect(send, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(send);
    row->addStretch();
    auto *cancel = new QPushButton(tr("&Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(cancel);
    column->addLayout(row);

    resize(320, 240);
}

QString CInputXText::GetText(bool *ok, QWidget *parent, const char *name)
{
    bool accepted = false;
    QString text;
    // An installed provider (a test's desktop) answers in place of the
    // multi-line box.
    if (Dialogs::hasProvider()) {
        // Kept apart from the result, so anything a provider writes before refusing is dropped.
        QString answer;
        accepted = Dialogs::provider()->getText(
            parent, tr("Send String"), QString(), QLineEdit::Normal, QString(), answer);
        if (accepted)
            text = answer;
    } else {
        CInputXText dialog(parent, name);
        accepted = dialog.exec() == QDialog::Accepted;
        if (accepted)
            text = dialog.edit()->toPlainText();
    }
    // ok may be null. A caller that passes it can tell an accepted empty text from Cancel.
    if (ok)
        *ok = accepted;
    return text;
}
