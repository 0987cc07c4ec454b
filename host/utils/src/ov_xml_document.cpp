// SPDX-License-Identifier: Apache-2.0
// The XML component over tinyxml2; error numbers are tinyxml2's XMLError.
#include "ov_xml_document.h"

#include <tinyxml2.h>

#include <new>

namespace {

// Wraps a tinyxml2 document and its elements behind untyped pointers, which the two helpers here
// cast back. The document owns the nodes and elements merely point into them, so an element must
// not be used after its document is destroyed or loaded again. Lookups on a null element give an
// empty element or empty text.
tinyxml2::XMLDocument* Doc(void* p) {
  return static_cast<tinyxml2::XMLDocument*>(p);
}
tinyxml2::XMLElement* Elem(void* p) {
  return static_cast<tinyxml2::XMLElement*>(p);
}

}  // namespace

OvXmlElement OvXmlElement::FirstNode(const std::string& name) const {
  if (element_ == nullptr) return OvXmlElement();
  return OvXmlElement(Elem(element_)->FirstChildElement(name.c_str()));
}

std::string OvXmlElement::Attribute(const std::string& name) const {
  if (element_ == nullptr) return {};
  const char* value = Elem(element_)->Attribute(name.c_str());
  // An absent attribute comes back as null, which std::string cannot take; callers see it just
  // like an empty one.
  return value ? std::string(value) : std::string();
}

std::string OvXmlElement::Value() const {
  if (element_ == nullptr) return {};
  // Text that follows a child element is not found, so such an element gives an empty string.
  const char* text = Elem(element_)->GetText();
  return text ? std::string(text) : std::string();
}

OvXMLDocument::OvXMLDocument()
    : document_(new (std::nothrow) tinyxml2::XMLDocument()) {}

OvXMLDocument::~OvXMLDocument() { delete Doc(document_); }

OvXmlError OvXMLDocument::LoadFile(const std::string& path) {
  // A document whose allocation failed reports a parsing error instead of crashing.
  if (document_ == nullptr) return tinyxml2::XML_ERROR_PARSING;
  return static_cast<OvXmlError>(Doc(document_)->LoadFile(path.c_str()));
}

OvXmlError OvXMLDocument::Parse(const std::string& text) {
  if (document_ == nullptr) return tinyxml2::XML_ERROR_PARSING;
  return static_cast<OvXmlError>(
      Doc(document_)->Parse(text.data(), text.size()));
}

OvXmlElement OvXMLDocument::FirstNode(const std::string& name) const {
  if (document_ == nullptr) return OvXmlElement();
  return OvXmlElement(Doc(document_)->FirstChildElement(name.c_str()));
}

OvXmlElement OvXMLDocument::RootElement() const {
  if (document_ == nullptr) return OvXmlElement();
  return OvXmlElement(Doc(document_)->RootElement());
}
