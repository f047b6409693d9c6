#pragma once

#include "dialogs/forms/CPPBadWordsUI.h"

class CDlgSettings;

// "Language Filter": the words that incoming messages have masked, kept in
// badwords.txt of the data folder for every profile.
class CPPBadWords : public CPPBadWordsUI
{
    Q_OBJECT
public:
    explicit CPPBadWords(CDlgSettings *parent);

    void UpdateData(bool save);
    // Whether two words count as the same entry: equal but for the case of
    // ASCII letters.
    static bool sameWord(const QString &a, const QString &b);

public slots:
    void OnOk();
    void OnAdd();
    void OnRemove();
};
