#pragma once

#include <QDomElement>
#include <QString>

// Compares XML as parsed trees: tag names, the set of attributes (in any
// order; an expected value "*" matches any value), and the child elements and
// text in order. Returns an empty string when they agree, else where they
// differ first.
QString xmlDifference(const QDomElement &expected, const QDomElement &actual);
QString xmlDifference(const QString &expectedXml, const QDomElement &actual);

// Parses one element without namespace processing (xmlns stays an ordinary
// attribute, undeclared prefixes are allowed); a null element on bad input.
QDomElement parseXmlElement(const QString &xml);
