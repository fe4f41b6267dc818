#pragma once
// How deep the elements of an XML text nest, found without parsing it. The XML parsers go down
// one call per nested element, so a reader refuses a text nested deeper than its bound before
// handing it to them. Comments, CDATA sections, declarations, processing instructions and
// quoted attribute values open nothing; an end tag or "/>" closes what it closes.

#include <cstddef>
#include <string>

// The deepest element nesting of the text, counted no further than limit + 1.
size_t XmlElementDepth(const std::string& text, size_t limit);
