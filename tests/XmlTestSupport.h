#pragma once
// Checks XML output with a real parser (libxml2): well-formedness, and the
// values a reader gets back after the parser has resolved every reference.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <string>
#include <string_view>
#include <vector>

class TParsedXml {
 public:
  explicit TParsedXml(std::string_view text) {
    xmlInitParser();
    xmlSetStructuredErrorFunc(this, &TParsedXml::CollectError);
    document_ = xmlReadMemory(text.data(), static_cast<int>(text.size()), "output.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!document_ && errors_.empty()) errors_ = "no document";
  }
  ~TParsedXml() { xmlFreeDoc(document_); }
  TParsedXml(const TParsedXml&) = delete;
  TParsedXml& operator=(const TParsedXml&) = delete;

  bool WellFormed() const { return document_ && errors_.empty(); }
  const std::string& Errors() const { return errors_; }

  std::string RootName() const {
    const xmlNode* root = document_ ? xmlDocGetRootElement(document_) : nullptr;
    return root ? Text(root->name) : std::string();
  }

  // The text content of every element called `name`, in document order.
  std::vector<std::string> Texts(const char* name) const {
    std::vector<std::string> texts;
    Visit(name, [&](xmlNode* node) {
      xmlChar* content = xmlNodeGetContent(node);
      texts.push_back(Text(content));
      xmlFree(content);
    });
    return texts;
  }

  // "name=value" for every attribute of every element called `name`, in
  // document order.
  std::vector<std::string> Attributes(const char* name) const {
    std::vector<std::string> attributes;
    Visit(name, [&](xmlNode* node) {
      for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        xmlChar* value = xmlNodeListGetString(document_, attribute->children, 1);
        attributes.push_back(Text(attribute->name) + "=" + Text(value));
        xmlFree(value);
      }
    });
    return attributes;
  }

  // The number of element children of every element called `name`.
  std::vector<int> ChildCounts(const char* name) const {
    std::vector<int> counts;
    Visit(name, [&](xmlNode* node) { counts.push_back(static_cast<int>(xmlChildElementCount(node))); });
    return counts;
  }

 private:
  static std::string Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

  static void CollectError(void* context, xmlErrorPtr error) {
    auto* self = static_cast<TParsedXml*>(context);
    self->errors_ += "line " + std::to_string(error->line) + ": " + (error->message ? error->message : "?");
  }

  template <class Action>
  void Visit(const char* name, Action&& action) const {
    if (document_) VisitNode(xmlDocGetRootElement(document_), name, action);
  }

  template <class Action>
  static void VisitNode(xmlNode* node, const char* name, Action& action) {
    for (; node; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      if (Text(node->name) == name) action(node);
      VisitNode(node->children, name, action);
    }
  }

  xmlDoc* document_ = nullptr;
  std::string errors_;
};
