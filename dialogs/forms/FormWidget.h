#pragma once

#include <QWidget>

// A page built on a Designer form: the form's widgets become public members,
// and its object name, size and translated caption are set at construction.
template <class Form> class FormWidget : public QWidget, public Form
{
public:
    explicit FormWidget(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        this->setupUi(this);
    }
};
