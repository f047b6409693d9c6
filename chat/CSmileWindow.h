#pragma once

#include "skin/CTopSkinWindow.h"

#include <QString>

class CSkinButton;

// The emoticon picker: a popup of the skin's 36 emoticon buttons in six rows
// of six. select() returns the chosen image's name ("image_e01" to
// "image_e36"), or an empty text when the user clicks outside the picker.
class CSmileWindow : public CTopSkinWindow
{
    Q_OBJECT
public:
    static constexpr int Count = 36;

    CSmileWindow(const char *section, QWidget *parent = nullptr, const char *name = nullptr,
        bool modal = true, WFlags f = 0);

    // Screen position.
    QString select(int x, int y);

    bool isInCaption(int x, int y) override;
    void OnSkinChanged() override;

    CSkinButton *button(int index) const { return m_buttons[index]; }
    QString chosen() const { return m_chosen; }

public slots:
    void OnSelect(CSkinButton *button);

signals:
    void SelectSmile(QString name);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_chosen;
    CSkinButton *m_buttons[Count];
};
