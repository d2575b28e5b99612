// What the readers of both versions' descriptions share: where a node lies
// in the text, and the checks of names and numbers. Only the files of the
// description reader include this.
#ifndef OSTREL_HOST_DESCRIPTION_READING_H
#define OSTREL_HOST_DESCRIPTION_READING_H

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "unit/model_description.h"

// pugixml keeps where each node began in the text; error lines are counted
// from there.
struct Source {
  std::string_view text;
  int lineAt(std::ptrdiff_t offset) const;
};

// Sets error to "line N: message" for node; returns false.
bool fail(std::string& error, const Source& source, const pugi::xml_node& node,
          const std::string& message);

// The standard requires a model identifier usable as a C function prefix
// and as a file name; anything else could reach outside binaries/.
bool isCName(const std::string& text);

bool oneOf(std::string_view value, std::initializer_list<std::string_view> allowed);

// The number in the element's attribute, when it has one.
bool readOptionalNumber(const Source& source, const pugi::xml_node& element, const char* name,
                        std::optional<double>& out, std::string& error);

// The DefaultExperiment's times, as both versions write them.
bool readDefaultExperiment(const Source& source, const pugi::xml_node root,
                           ModelDescription& description, std::string& error);

// The rest of an fmiModelDescription of fmiVersion 3.0, its root checked.
bool readFmi3Description(const Source& source, const pugi::xml_node root,
                         ModelDescription& description, std::string& error);

#endif
