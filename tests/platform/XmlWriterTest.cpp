/*
 * Checks the exact bytes the XML writer puts out, then has a separate parser read them back, so
 * that both the layout and the meaning are covered. A document is built by nested StartElement and
 * EndElement calls, with attributes given before any content of their element. Two layouts cover
 * both forms of an empty element. The last test makes calls out of order and expects exceptions
 * instead of broken output.
 */
#include "platform/XmlWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "XmlTestSupport.h"

namespace {

// Line end, spaces per level, and whether an element without content is closed inside its start
// tag.
const TXmlLayout kReportLayout{"\r\n", 2, false};
const TXmlLayout kGreetingLayout{"\n", 1, true};

TEST(XmlWriterTest, WritesOneElementPerLineWithTheLayoutsIndentationAndLineEnd) {
  TXmlWriter writer(kReportLayout);
  writer.Declaration("1.0", "utf-8");
  writer.StartElement("ROOT");
  writer.StartElement("EMPTY");
  writer.EndElement();
  writer.StartElement("GROUP");
  writer.ValueElement("VALUE", "12");
  // An empty value keeps both tags on one line, unlike EMPTY above, whose end tag goes on a line
  // of its own.
  writer.ValueElement("BLANK", "");
  writer.EndElement();
  writer.EndElement();

  EXPECT_EQ(writer.Output(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<ROOT>\r\n"
            "  <EMPTY>\r\n"
            "  </EMPTY>\r\n"
            "  <GROUP>\r\n"
            "    <VALUE>12</VALUE>\r\n"
            "    <BLANK></BLANK>\r\n"
            "  </GROUP>\r\n"
            "</ROOT>\r\n");
  // Back at 0 because each StartElement has had its EndElement; ValueElement closes what it opens.
  EXPECT_EQ(writer.Depth(), 0);
  const TParsedXml parsed(writer.Output());
  EXPECT_TRUE(parsed.WellFormed()) << parsed.Errors();
}

TEST(XmlWriterTest, KeepsAttributesInCallOrderAndClosesEmptyElementsInTheirStartTag) {
  TXmlWriter writer(kGreetingLayout);
  writer.StartElement("VANTORIX");
  writer.Attribute("PROTOCOL_VERSION", "1.0");
  writer.Attribute("PROTOCOL_GUID", "{0A1B2C3D-0000-0000-0000-000000000000}");
  writer.StartElement("BATCH");
  writer.StartElement("COMMAND");
  // Nothing was written into COMMAND, so its start tag is still open here and can end in "/>".
  writer.EndElement();
  writer.StartElement("RESULT");
  writer.Attribute("VALUE", "OK");
  writer.EndElement();
  writer.EndElement();
  writer.EndElement();

  EXPECT_EQ(writer.Output(),
            "<VANTORIX PROTOCOL_VERSION=\"1.0\" PROTOCOL_GUID=\"{0A1B2C3D-0000-0000-0000-000000000000}\">\n"
            " <BATCH>\n"
            "  <COMMAND/>\n"
            "  <RESULT VALUE=\"OK\"/>\n"
            " </BATCH>\n"
            "</VANTORIX>\n");
  const TParsedXml parsed(writer.Output());
  ASSERT_TRUE(parsed.WellFormed()) << parsed.Errors();
  EXPECT_EQ(parsed.Attributes("VANTORIX"),
            (std::vector<std::string>{"PROTOCOL_VERSION=1.0", "PROTOCOL_GUID={0A1B2C3D-0000-0000-0000-000000000000}"}));
  EXPECT_EQ(parsed.Attributes("RESULT"), std::vector<std::string>{"VALUE=OK"});
}

// Every value comes out as valid XML whatever bytes it holds, and a parser
// reads back the characters meant: UTF-8 as it is, other bytes as
// Windows-1252, characters XML forbids as U+FFFD.
TEST(XmlWriterTest, WritesEveryValueAsValidXml) {
  struct Case {
    const char* name;
    std::string value;
    std::string text;       // as written between the tags
    std::string attribute;  // as written between the quotes
    std::string parsed;     // as a parser hands it back
  };
  // In "sequence cut short" the bytes E2 82 lack the third byte of a UTF-8 sequence, so each is
  // taken as Windows-1252: E2 becomes U+00E2, written C3 A2, and 82 becomes U+201A, written E2 80
  // 9A. CR and LF are written as character references because a parser would otherwise turn CR LF
  // into a single LF. A raw tab in an attribute would be read back as a space, but in text it
  // survives. The NUL is appended as a string of its own, since a literal would end at it.
  const Case cases[] = {
      {"markup", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f", "a&b<c>d\"e'f"},
      {"line breaks and tab", "1\r\n2\t3", "1&#13;&#10;2\t3", "1&#13;&#10;2&#9;3", "1\r\n2\t3"},
      {"control bytes", std::string("a\x01\x1F", 3) + std::string(1, '\0') + "\x7F",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\x7F", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\x7F",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\x7F"},
      {"UTF-8 kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"Windows-1252 bytes", "\xC4-\x80\x9F", "\xC3\x84-\xE2\x82\xAC\xC5\xB8", "\xC3\x84-\xE2\x82\xAC\xC5\xB8",
       "\xC3\x84-\xE2\x82\xAC\xC5\xB8"},
      {"byte Windows-1252 leaves undefined", "\x81", "\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF", "\xC3\x80\xC2\xAF", "\xC3\x80\xC2\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC", "\xC3\xAD\xC2\xA0\xE2\x82\xAC",
       "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"sequence cut short", "\xE2\x82", "\xC3\xA2\xE2\x80\x9A", "\xC3\xA2\xE2\x80\x9A", "\xC3\xA2\xE2\x80\x9A"},
      {"U+FFFE", "\xEF\xBF\xBE", "\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // No declaration is written; a parser then takes the bytes as UTF-8, which is what the writer
    // puts out.
    TXmlWriter writer(kReportLayout);
    writer.StartElement("V");
    writer.Attribute("A", c.value);
    writer.Text(c.value);
    writer.EndElement();
    EXPECT_EQ(writer.Output(), "<V A=\"" + c.attribute + "\">" + c.text + "</V>\r\n") << c.name;

    const TParsedXml parsed(writer.Output());
    ASSERT_TRUE(parsed.WellFormed()) << c.name << ": " << parsed.Errors();
    EXPECT_EQ(parsed.Texts("V"), std::vector<std::string>{c.parsed}) << c.name;
    EXPECT_EQ(parsed.Attributes("V"), std::vector<std::string>{"A=" + c.parsed}) << c.name;
  }
}

TEST(XmlWriterTest, RefusesCallsThatWouldBreakTheDocument) {
  TXmlWriter writer;
  // With no element open there is nothing to close, and text would stand outside the root.
  EXPECT_THROW(writer.EndElement(), std::logic_error);
  EXPECT_THROW(writer.Text("x"), std::logic_error);
  writer.StartElement("A");
  writer.StartElement("B");
  writer.Text("b");
  EXPECT_THROW(writer.Attribute("late", "1"), std::logic_error);  // B's start tag is finished
  EXPECT_THROW(writer.StartElement("C"), std::logic_error);       // no element inside a text element
  // This has to succeed after the two refused calls: a refusal must leave the writer usable and B
  // open.
  writer.EndElement();
  EXPECT_THROW(writer.Text("a"), std::logic_error);  // A has child elements
}

}  // namespace
