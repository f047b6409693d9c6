/*
 * Walks two DOM trees side by side and stops at the first difference, which it returns as a
 * sentence led by a path of tag names. xmlDifference turns away null elements; compare then checks
 * tag, attributes and children in that order and calls itself for child elements. The first
 * non-empty answer is passed up unchanged through the levels above.
 */
#include "tests/fakes/XmlCompare.h"

#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QStringList>

namespace
{

QString path(const QString &parent, const QDomElement &element)
{
    return parent + QLatin1Char('/') + element.tagName();
}

QString describe(const QDomNode &node)
{
    if (node.isNull())
        return QStringLiteral("nothing");
    if (node.isElement())
        return QStringLiteral("<%1>").arg(node.toElement().tagName());
    if (node.isText())
        return QStringLiteral("text \"%1\"").arg(node.toCharacterData().data());
    return QStringLiteral("node of type %1").arg(int(node.nodeType()));
}

// Children that matter: elements and text, comments and the like left out.
QList<QDomNode> significantChildren(const QDomElement &element)
{
    QList<QDomNode> out;
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement() || child.isText())
            out.append(child);
    }
    return out;
}

// "at" is the parent's path, empty for the root. With b inside a, and attribute x expected as 1
// but found as 2, the root gets the path /a, the child /a/b, and the result is: /a/b: attribute x
// is "2", expected "1".
QString compare(const QDomElement &expected, const QDomElement &actual, const QString &at)
{
    const QString here = path(at, expected);
    if (expected.tagName() != actual.tagName())
        return QStringLiteral("%1: expected <%2>, got <%3>").arg(at, expected.tagName(), actual.tagName());
    const QDomNamedNodeMap want = expected.attributes();
    const QDomNamedNodeMap have = actual.attributes();
    for (int i = 0; i < want.count(); ++i) {
        const QDomAttr attribute = want.item(i).toAttr();
        if (!actual.hasAttribute(attribute.name()))
            return QStringLiteral("%1: attribute %2 missing").arg(here, attribute.name());
        const QString value = actual.attribute(attribute.name());
        if (attribute.value() != QLatin1String("*") && attribute.value() != value)
            return QStringLiteral("%1: attribute %2 is \"%3\", expected \"%4\"")
                .arg(here, attribute.name(), value, attribute.value());
    }
    // The second pass finds what the first cannot: attributes that only the actual element has.
    for (int i = 0; i < have.count(); ++i) {
        const QString name = have.item(i).toAttr().name();
        if (!expected.hasAttribute(name))
            return QStringLiteral("%1: unexpected attribute %2").arg(here, name);
    }
    const QList<QDomNode> wantChildren = significantChildren(expected);
    const QList<QDomNode> haveChildren = significantChildren(actual);
    // Runs to the end of the longer list; the shorter one gives null nodes past its end. With two
    // children expected and one found, i = 1 reports that child 1 is nothing. The index counts
    // elements and text only, not comments.
    for (int i = 0; i < qMax(wantChildren.size(), haveChildren.size()); ++i) {
        const QDomNode want = i < wantChildren.size() ? wantChildren.at(i) : QDomNode();
        const QDomNode have = i < haveChildren.size() ? haveChildren.at(i) : QDomNode();
        if (want.isNull() || have.isNull() || want.nodeType() != have.nodeType())
            return QStringLiteral("%1: child %2 is %3, expected %4")
                .arg(here)
                .arg(i)
                .arg(describe(have), describe(want));
        if (want.isText()) {
            if (want.toText().data() != have.toText().data())
                return QStringLiteral("%1: text \"%2\", expected \"%3\"")
                    .arg(here, have.toText().data(), want.toText().data());
            continue;
        }
        const QString difference = compare(want.toElement(), have.toElement(), here);
        if (!difference.isEmpty())
            return difference;
    }
    return {};
}

} // namespace

QString xmlDifference(const QDomElement &expected, const QDomElement &actual)
{
    // Checked first, so that a slip in the expected XML is not reported as a fault of the actual
    // element.
    if (expected.isNull())
        return QStringLiteral("the expected XML does not parse");
    if (actual.isNull())
        return QStringLiteral("expected <%1>, got nothing").arg(expected.tagName());
    return compare(expected, actual, QString());
}

QString xmlDifference(const QString &expectedXml, const QDomElement &actual)
{
    return xmlDifference(parseXmlElement(expectedXml), actual);
}

QDomElement parseXmlElement(const QString &xml)
{
    QDomDocument document;
    if (!document.setContent(xml, false))
        return {};
    return document.documentElement();
}
