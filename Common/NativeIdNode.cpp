/*
 * Maps an ID to an address node and back through one shared table, so a new table entry takes
 * effect in both directions at once.
 */
#include "Common/NativeIdNode.h"

#include <algorithm>
#include <iterator>

namespace
{

struct NodeEscape {
    QChar character;
    QLatin1String code;
};

// The escape character first: it is what makes the mapping reversible.
const NodeEscape NodeEscapes[] = {
    { QLatin1Char('\\'), QLatin1String("\\5c") },
    { QLatin1Char('@'), QLatin1String("\\40") },
    { QLatin1Char('/'), QLatin1String("\\2f") },
};

} // namespace

namespace NativeIdNode
{

QString fromId(const QString &id)
{
    QString node;
    node.reserve(id.size());
    // Each input character is looked up once and the output is not scanned again: an ID that
    // already holds "\40" becomes "\5c40" and reads back unchanged.
    for (const QChar c : id) {
        const auto escape = std::find_if(std::begin(NodeEscapes), std::end(NodeEscapes),
            [c](const NodeEscape &entry) { return entry.character == c; });
        if (escape != std::end(NodeEscapes))
            node += escape->code;
        else
            node += c;
    }
    return node;
}

QString toId(const QString &node)
{
    QString id;
    id.reserve(node.size());
    for (qsizetype i = 0; i < node.size(); ++i) {
        if (node.at(i) != QLatin1Char('\\')) {
            id += node.at(i);
            continue;
        }
        // Near the end the slice is shorter than three characters, so a cut-off escape matches
        // nothing. Case counts: "\2F" is refused, which leaves one spelling for each ID.
        const QStringView code = QStringView(node).mid(i, 3);
        const auto escape = std::find_if(std::begin(NodeEscapes), std::end(NodeEscapes),
            [code](const NodeEscape &entry) { return code == entry.code; });
        if (escape == std::end(NodeEscapes))
            return QString();
        id += escape->character;
        // With the loop's own step this passes the three characters of the escape.
        i += 2;
    }
    return id.isEmpty() ? QString() : id;
}

} // namespace NativeIdNode
