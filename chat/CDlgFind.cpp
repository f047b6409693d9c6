/*
 * Builds a small modeless dialog and turns each press of Find into one aFind signal with the
 * current text, direction and case choice. It does no searching and keeps no state beyond its
 * widgets. Closing emits aClose and then leads to deletion, so the owner hears of it in time to
 * let go of its pointer.
 */
#include "chat/CDlgFind.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CDlgFind::CDlgFind(QWidget *parent)
    : QDialog(parent)
{
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Find"));
    setFixedSize(400, 100);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *left = new QVBoxLayout;
    auto *textRow = new QHBoxLayout;
    auto *label = new QLabel(tr("Find String"), this);
    m_text = new QLineEdit(this);
    label->setBuddy(m_text);
    textRow->addWidget(label);
    textRow->addWidget(m_text);
    left->addLayout(textRow);

    auto *optionsRow = new QHBoxLayout;
    m_matchCase = new QCheckBox(tr("&Match Case"), this);
    optionsRow->addWidget(m_matchCase);
    auto *box = new QGroupBox(tr("Direction"), this);
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(4, 0, 4, 0);
    auto *down = new QRadioButton(tr("&Down"), box);
    auto *up = new QRadioButton(tr("&Up"), box);
    boxLayout->addWidget(down);
    boxLayout->addWidget(up);
    m_direction = new QButtonGroup(this);
    m_direction->setExclusive(true);
    // The ids are given explicitly because OnFind compares checkedId() with Up; ids assigned by Qt
    // itself are negative and would never equal it.
    m_direction->addButton(down, Down);
    m_direction->addButton(up, Up);
    // One button is checked from the start and the group is exclusive, so there is a direction at
    // every search.
    down->setChecked(true);
    optionsRow->addWidget(box);
    left->addLayout(optionsRow);
    layout->addLayout(left);

    auto *right = new QVBoxLayout;
    m_find = new QPushButton(tr("&Find"), this);
    m_find->setDefault(true);
    auto *cancel = new QPushButton(tr("&Cancel"), this);
    connect(m_find, &QPushButton::clicked, this, &CDlgFind::OnFind);
    // close() leads to closeEvent, which is where aClose is sent.
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    right->addWidget(m_find);
    right->addWidget(cancel);
    right->addSpacing(20);
    layout->addLayout(right);
}

void CDlgFind::OnFind()
{
    emit aFind(m_text->text(), m_direction->checkedId() == Up, m_matchCase->isChecked());
}

void CDlgFind::closeEvent(QCloseEvent *event)
{
    emit aClose();
    QDialog::closeEvent(event);
}
