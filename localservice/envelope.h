#pragma once

// The SOAP request envelope, read without any service state so that it can
// be checked on its own: the method element, its namespace and the arguments
// as the call log keeps them.
#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace envelope {

struct Request
{
    pugi::xml_document doc;
    pugi::xml_node method; // the first element inside Body
    std::string name;      // the method's local name
    std::string ns;        // its xmlns, or the service's own when it has none
    std::string argsJson;  // the arguments for the call log, secrets redacted
};

// False for anything that is not an Envelope with a Body holding an element.
bool parse(const char* data, size_t size, Request& out);

std::string localName(const char* name);
// The first child element with that local name.
pugi::xml_node child(pugi::xml_node node, const char* name);
std::vector<pugi::xml_node> elements(pugi::xml_node node);
bool isNil(pugi::xml_node node);
// A leaf is a string (null for a nil value); an element whose children are all
// capitalised (list entries such as Event, DownloadReqEntry, PlayListItem) is
// an array; any other element an object.
std::string toJson(pugi::xml_node node, const std::string& name, int depth = 0);

} // namespace envelope
