#include "dialogs/OutsideXml.h"

#include <QXmlStreamReader>

namespace OutsideXml
{

bool parse(const QByteArray &bytes, QDomDocument &document)
{
    document = QDomDocument();
    // A first pass with the stream reader sees the declaration and the depth
    // before a tree is built, so entities are never expanded and no deep tree
    // is made.
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return false;
        case QXmlStreamReader::StartElement:
            if (++depth > MaxDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return false;
    QDomDocument parsed;
    if (!parsed.setContent(bytes))
        return false;
    document = parsed;
    return true;
}

} // namespace OutsideXml
