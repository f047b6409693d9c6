#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

class CJabForm;

enum class EmptyFields { Write, Skip };

// The iq that submits a filled-in service form: type "set" to the form's
// address, a query in `xmlns` holding the key (when there is one) and one
// element per field, named by the field's kind.
QDomElement formSubmitElement(
    QDomDocument &doc, const CJabForm &form, const QString &xmlns, const QString &id, EmptyFields empty);
