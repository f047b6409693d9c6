#pragma once

#include <QByteArray>
#include <QDomDocument>

// Parses an XML document that came from outside (an imported file, a
// server's reply) from its bytes, decoding them as the document's declaration
// says. A document type declaration, nesting deeper than MaxDepth or any
// error refuses the whole document: false, and the document is left empty.
namespace OutsideXml
{

constexpr int MaxDepth = 256;

[[nodiscard]] bool parse(const QByteArray &bytes, QDomDocument &document);

} // namespace OutsideXml
