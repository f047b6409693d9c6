/*
 * Edits the list of masked words: adding and removing change only the list box, and the dialog's
 * apply signal saves its rows in their order. A word that differs from an existing row only in
 * ASCII case is not added.
 */
#include "dialogs/CPPBadWords.h"

#include "Common/LanguageFilter.h"
#include "dialogs/CDlgSettings.h"
#include "dialogs/SelectAfterRemoval.h"
#include "skin/Dialogs.h"

namespace
{

char16_t asciiLower(char16_t c)
{
    // Adds 32 to A to Z and leaves the rest alone, so Z (90) becomes z (122).
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

} // namespace

CPPBadWords::CPPBadWords(CDlgSettings *parent)
    : CPPBadWordsUI(parent)
{
    connect(m_btnAdd, &QPushButton::clicked, this, &CPPBadWords::OnAdd);
    connect(m_btnRemove, &QPushButton::clicked, this, &CPPBadWords::OnRemove);
    connect(parent, &CDlgSettings::aApply, this, &CPPBadWords::OnOk);
    UpdateData(false);
}

bool CPPBadWords::sameWord(const QString &a, const QString &b)
{
    // Only ASCII letters fold; any other character, one that Latin-1 cannot
    // hold included, must match itself.
    if (a.size() != b.size())
        return false;
    // "Foo" matches "fOO"; É and é stay different words.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a.at(i).unicode()) != asciiLower(b.at(i).unicode()))
            return false;
    }
    return true;
}

void CPPBadWords::UpdateData(bool save)
{
    if (save) {
        QStringList words;
        for (int i = 0; i < m_lbWords->count(); ++i)
            words << m_lbWords->item(i)->text();
        if (!saveBadWords(words))
            Dialogs::critical(this, tr("Error"), tr("The language filter could not be saved."));
        return;
    }
    // Cleared first, since addItems appends to the rows already there.
    m_lbWords->clear();
    m_lbWords->addItems(loadBadWords());
}

void CPPBadWords::OnOk()
{
    UpdateData(true);
}

void CPPBadWords::OnAdd()
{
    const QString word = m_eWord->text();
    if (word.isEmpty())
        return;
    // A duplicate ends here with the typed text left in the edit; only an added word empties it.
    for (int i = 0; i < m_lbWords->count(); ++i) {
        if (sameWord(m_lbWords->item(i)->text(), word))
            return;
    }
    m_lbWords->addItem(word);
    m_eWord->clear();
}

void CPPBadWords::OnRemove()
{
    removeCurrentRow(m_lbWords);
}
