#pragma once

#include <cstddef>

namespace tarn {

// The longest tag (with its attributes), comment or processing instruction
// that XmlNode parses; a document with a longer one is refused. The parser
// reads a document in blocks and reads such a piece again from its start
// with every block, so its cost grows with the square of its length. The
// system's own files have none longer than a few hundred bytes.
constexpr std::size_t kXmlMaxMarkupLength = 64 * 1024;

} // namespace tarn
