// SPDX-License-Identifier: Apache-2.0
// The host's XML component.
#pragma once

#include <memory>
#include <string>

#include "ovutils_export.h"

// 0 is success; the others are the XML parser's error numbers.
using OvXmlError = int;

class OVUTILS_API OvXmlElement {
 public:
  OvXmlElement() = default;

  bool IsElementNull() const { return element_ == nullptr; }
  OvXmlElement FirstNode(const std::string& name) const;
  // Empty when the attribute is absent.
  std::string Attribute(const std::string& name) const;
  // The element's text content; empty when it has none.
  std::string Value() const;

 private:
  friend class OvXMLDocument;
  explicit OvXmlElement(void* element) : element_(element) {}
  void* element_ = nullptr;
};

class OVUTILS_API OvXMLDocument {
 public:
  OvXMLDocument();
  ~OvXMLDocument();
  OvXMLDocument(const OvXMLDocument&) = delete;
  OvXMLDocument& operator=(const OvXMLDocument&) = delete;

  OvXmlError LoadFile(const std::string& path);
  OvXmlError Parse(const std::string& text);

  // The first top-level element of that name.
  OvXmlElement FirstNode(const std::string& name) const;
  OvXmlElement RootElement() const;

 private:
  void* document_;
};
