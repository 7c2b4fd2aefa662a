#pragma once
// A streaming XML writer: elements, attributes in the order they are
// written, text, with a fixed indentation step and line end. No document is
// kept in memory, so an output of millions of elements costs no more than
// the text not yet taken from Output().
//
// Layout: every start tag begins a line of its own, indented one step per
// open element; an element that gets text is finished on that same line
// (<NAME>text</NAME>); an element with child elements gets its end tag on a
// line of its own at its start tag's indentation; an element with neither
// is written as <NAME/> or as a start and an end line, as the layout says.
//
// Every value becomes valid XML 1.0 in UTF-8 whatever bytes it holds: bytes
// that are not UTF-8 are read as Windows-1252, characters XML does not allow
// become U+FFFD, and "&", "<", ">" (and in attributes the quote, tab, CR and
// LF) are written as references. CR and LF in text are written as character
// references too, so that a parser hands them back unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TXmlLayout {
  std::string LineEnd = "\r\n";
  int32_t IndentStep = 2;
  bool SelfCloseEmptyElements = true;
};

class TXmlWriter {
 public:
  explicit TXmlWriter(TXmlLayout layout = {});

  // <?xml version="..." encoding="..."?> on a line of its own.
  void Declaration(std::string_view version, std::string_view encoding);
  // Opens an element; attributes may follow until content is written.
  void StartElement(std::string_view name);
  // Throws std::logic_error when the start tag is already finished.
  void Attribute(std::string_view name, std::string_view value);
  // Text inside the innermost open element, on its start tag's line. Empty
  // text still makes the element a text element (<NAME></NAME>).
  void Text(std::string_view value);
  // Closes the innermost open element; throws std::logic_error when none is.
  void EndElement();
  // StartElement, Text and EndElement: one line <NAME>value</NAME>.
  void ValueElement(std::string_view name, std::string_view value);

  int32_t Depth() const { return static_cast<int32_t>(open_.size()); }

  // The text written so far and not yet taken: the owner sends or stores it
  // and may clear it at any time.
  std::string& Output() { return output_; }

 private:
  enum class TContent { None, Text, Elements };
  struct TOpenElement {
    std::string Name;
    TContent Content = TContent::None;
  };

  void FinishStartTag();
  void Indent(size_t depth);

  TXmlLayout layout_;
  std::vector<TOpenElement> open_;
  bool startTagOpen_ = false;
  std::string output_;
};
