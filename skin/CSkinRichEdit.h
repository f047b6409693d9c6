#pragma once

#include "skin/CSkinedObject.h"
#include "skin/SafeTextWidgets.h"

// A rich-text edit in its section's background_color (its paper and
// palette) and font (font_name, font_size). It shows text from outside: its
// resources come only from the registered images.
class CSkinRichEdit : public CSafeTextEdit, public CSkinedObject
{
    Q_OBJECT
public:
    CSkinRichEdit(const char *section, QWidget *parent = nullptr, const char *name = nullptr);

    void ParentResize(QRect &r) override;
    void OnSkinChanged() override;

protected:
    // The focus frame around the paper, over the toolkit's drawing.
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
