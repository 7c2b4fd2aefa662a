/*
 * Streams XML into a string, tracking the open elements on a stack that records whether each has
 * no content yet, text or child elements. That record decides where line ends and indentation go,
 * and makes mixed text and child elements throw. A start tag stays unclosed until content or the
 * end tag arrives, which is what lets attributes follow it. Values pass through AppendValue for
 * escaping and repair, while element and attribute names are written as given. Layout decisions
 * never look back at the output, so it can be emptied even in the middle of an element.
 */
#include "platform/XmlWriter.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Windows-1252 characters of the bytes 0x80 to 0x9F; 0 where the code page
// defines no character. 0xA0 to 0xFF are the Unicode characters of the same
// number.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Picks the shortest form by range and puts six bits in each continuation byte: U+FFFD becomes EF
// BF BD.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Needs a byte of 0x80 or more, since a smaller one would index outside the table. 0x80 gives
// U+20AC, and 0x81, which has no entry, gives U+FFFD.
char32_t Windows1252Character(uint8_t byte) {
  if (byte >= 0xA0) return byte;
  const char16_t c = kWindows1252High[byte - 0x80];
  return c ? c : kReplacementCharacter;
}

bool IsContinuation(const std::string_view text, size_t at) {
  // The bounds test makes a sequence cut short by the end of the value fail like any other bad
  // one.
  return at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `at` (whose first byte is
// 0x80 or more), with its character in `c`; 0 when the bytes there are not
// UTF-8 (stray continuation, overlong form, surrogate, beyond U+10FFFF,
// cut short).
size_t Utf8SequenceAt(const std::string_view text, size_t at, char32_t& c) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  char32_t minimum = 0;
  // C0 and C1 could only begin overlong forms, and F5 and above only characters beyond U+10FFFF,
  // so neither range is accepted as a lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, c = lead & 0x07;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(text, at + i)) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // The lead byte alone does not rule out every overlong form: E0 80 80 decodes to 0, below the
  // minimum of 0x800 for three bytes.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

// XML 1.0 allows no other characters below U+0020 and neither U+FFFE nor
// U+FFFF.
bool IsXmlCharacter(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

// The reference for an ASCII character that may not stand as itself in a
// value; null when it may.
const char* AsciiReference(char c, bool attribute) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\r': return "&#13;";
    case '\n': return "&#10;";
    case '"': return attribute ? "&quot;" : nullptr;
    case '\t': return attribute ? "&#9;" : nullptr;
    default: return nullptr;
  }
}

void AppendAscii(std::string& out, char c, bool attribute) {
  if (const char* reference = AsciiReference(c, attribute)) {
    out.append(reference);
  } else if (IsXmlCharacter(static_cast<uint8_t>(c))) {
    // A tab in text arrives here: it has no reference outside attributes but is a valid XML
    // character, so it is written as itself.
    out.push_back(c);
  } else {
    AppendUtf8(out, kReplacementCharacter);
  }
}

// Must stay in step with AppendAscii: whatever is accepted here is copied without any further
// check.
bool IsPlainAscii(char c, bool attribute) {
  const auto byte = static_cast<uint8_t>(c);
  return byte >= 0x20 && byte < 0x80 && !AsciiReference(c, attribute);
}

void AppendValue(std::string& out, std::string_view value, bool attribute) {
  size_t at = 0;
  while (at < value.size()) {
    // Most report text is plain ASCII: copy such runs whole.
    size_t run = at;
    while (run < value.size() && IsPlainAscii(value[run], attribute)) ++run;
    out.append(value.substr(at, run - at));
    at = run;
    if (at == value.size()) break;

    const auto byte = static_cast<uint8_t>(value[at]);
    if (byte < 0x80) {
      AppendAscii(out, value[at], attribute);
      ++at;
      continue;
    }
    char32_t c = 0;
    if (const size_t length = Utf8SequenceAt(value, at, c)) {
      if (IsXmlCharacter(c)) {
        out.append(value.substr(at, length));
      } else {
        AppendUtf8(out, kReplacementCharacter);
      }
      at += length;
    } else {
      // Only the one byte is consumed, so the bytes after it get their own chance to be read as
      // ASCII or UTF-8. In E9 74 the E9 becomes U+00E9, written as C3 A9, and the 74 is then
      // copied as "t".
      AppendUtf8(out, Windows1252Character(byte));
      ++at;
    }
  }
}

}  // namespace

TXmlWriter::TXmlWriter(TXmlLayout layout) : layout_(std::move(layout)) {}

void TXmlWriter::Declaration(std::string_view version, std::string_view encoding) {
  output_.append("<?xml version=\"");
  AppendValue(output_, version, true);
  output_.append("\" encoding=\"");
  AppendValue(output_, encoding, true);
  output_.append("\"?>").append(layout_.LineEnd);
}

void TXmlWriter::Indent(size_t depth) {
  output_.append(depth * static_cast<size_t>(layout_.IndentStep), ' ');
}

// Ends the start tag of the innermost element once it gets content.
void TXmlWriter::FinishStartTag() {
  if (!startTagOpen_) return;
  output_.push_back('>');
  startTagOpen_ = false;
}

void TXmlWriter::StartElement(std::string_view name) {
  if (!open_.empty()) {
    TOpenElement& parent = open_.back();
    if (parent.Content == TContent::Text) throw std::logic_error("XML element inside a text element");
    // Only the first child has to finish the parent's start tag and line. Later children follow an
    // end tag that has already written its line end.
    if (parent.Content == TContent::None) {
      FinishStartTag();
      output_.append(layout_.LineEnd);
      parent.Content = TContent::Elements;
    }
  }
  // Indented before the push, so the depth counts the ancestors only and a root element starts in
  // column zero.
  Indent(open_.size());
  output_.push_back('<');
  output_.append(name);
  open_.push_back({std::string(name), TContent::None});
  startTagOpen_ = true;
}

void TXmlWriter::Attribute(std::string_view name, std::string_view value) {
  if (!startTagOpen_) throw std::logic_error("XML attribute after the start tag");
  output_.push_back(' ');
  output_.append(name);
  output_.append("=\"");
  AppendValue(output_, value, true);
  output_.push_back('"');
}

void TXmlWriter::Text(std::string_view value) {
  if (open_.empty()) throw std::logic_error("XML text outside an element");
  TOpenElement& element = open_.back();
  if (element.Content == TContent::Elements) throw std::logic_error("XML text after child elements");
  // Does nothing on a second call for the same element, so successive texts simply join up.
  FinishStartTag();
  element.Content = TContent::Text;
  AppendValue(output_, value, false);
}

void TXmlWriter::EndElement() {
  if (open_.empty()) throw std::logic_error("XML end tag without an open element");
  // Moved out because the name is still needed after the pop. Popping first also makes the stack
  // size equal the depth at which the start tag was indented, so both tags line up.
  const TOpenElement element = std::move(open_.back());
  open_.pop_back();
  if (element.Content == TContent::None && layout_.SelfCloseEmptyElements) {
    output_.append("/>").append(layout_.LineEnd);
    // Without this, an attribute call after the closed element would still be accepted.
    startTagOpen_ = false;
    return;
  }
  if (element.Content == TContent::None) {
    FinishStartTag();
    output_.append(layout_.LineEnd);
  }
  // After text the end tag continues the same line; otherwise the output is at the start of a new
  // line and needs its indentation.
  if (element.Content != TContent::Text) Indent(open_.size());
  output_.append("</").append(element.Name).append(">").append(layout_.LineEnd);
}

void TXmlWriter::ValueElement(std::string_view name, std::string_view value) {
  StartElement(name);
  Text(value);
  EndElement();
}
