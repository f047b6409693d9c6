#pragma once

#include "skin/CSkinedObject.h"

#include <QLineEdit>

// A frameless line edit in its section's background_color and font
// (font_name, font_size; the toolkit's font while either is unset).
class CSkinEdit : public QLineEdit, public CSkinedObject
{
    Q_OBJECT
public:
    CSkinEdit(const char *section, QWidget *parent = nullptr, const char *name = nullptr);

    void ParentResize(QRect &r) override;
    void OnSkinChanged() override;

protected:
    // The focus frame over the toolkit's drawing.
    void paintEvent(QPaintEvent *event) override;
};
