/*
 * Reads a SOAP request with pugixml, ignoring namespace prefixes. parse finds the Envelope and
 * takes the first element in its Body as the method. toJson then turns the method's child elements
 * into JSON for the call log, recursing over elements() and using isNil() for leaves.
 */
#include "envelope.h"
#include "util.h"

#include <algorithm>
#include <cstring>

namespace envelope {

namespace {
const char* kDefaultNs = "http://vantor.local/";
}

std::string localName(const char* name)
{
    // Everything up to the first colon is dropped, so "soap:Body" and "Body" both give "Body".
    const char* colon = strchr(name, ':');
    return colon ? std::string(colon + 1) : std::string(name);
}

pugi::xml_node child(pugi::xml_node node, const char* name)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && localName(c.name()) == name)
            return c;
    return {};
}

std::vector<pugi::xml_node> elements(pugi::xml_node node)
{
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out.push_back(c);
    return out;
}

bool isNil(pugi::xml_node node)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (localName(a.name()) == "nil" && util::lower(a.value()) == "true")
            return true;
    return false;
}

std::string toJson(pugi::xml_node node, const std::string& name, int depth)
{
    // Deeply nested input must not exhaust the worker's stack.
    if (depth > 64)
        return "\"<too deep>\"";
    // Attributes, apart from a nil marker on a leaf, are left out of the JSON. So is text beside
    // child elements.
    auto kids = elements(node);
    if (kids.empty()) {
        if (isNil(node))
            return "null";
        // Secrets are not kept in the clear.
        if (name == "passHash" || name == "token")
            return util::jsonString(node.text().as_string()[0] ? "<redacted>" : "");
        return util::jsonString(node.text().as_string());
    }
    // Children Event and Event give an array of their values, and the child names are lost.
    // Children id and Name give {"id":…,"Name":…}, because one lowercase name makes an object.
    // Repeated names in an object become repeated keys.
    bool list = std::all_of(kids.begin(), kids.end(), [](pugi::xml_node k) {
        std::string n = localName(k.name());
        return !n.empty() && isupper((unsigned char)n[0]);
    });
    std::string out = list ? "[" : "{";
    bool first = true;
    for (auto k : kids) {
        if (!first)
            out += ",";
        first = false;
        std::string n = localName(k.name());
        if (!list)
            out += util::jsonString(n) + ":";
        out += toJson(k, n, depth + 1);
    }
    out += list ? "]" : "}";
    return out;
}

bool parse(const char* data, size_t size, Request& out)
{
    pugi::xml_parse_result parsed = out.doc.load_buffer(data, size);
    if (!parsed)
        return false;
    pugi::xml_node env = out.doc.document_element();
    // The Envelope name is compared without case, but Body must match exactly. With no Body, the
    // loop below finds nothing and parse fails.
    if (util::lower(localName(env.name())) != "envelope")
        return false;
    pugi::xml_node body = child(env, "Body");
    for (pugi::xml_node e = body.first_child(); e; e = e.next_sibling())
        if (e.type() == pugi::node_element) {
            out.method = e;
            break;
        }
    if (!out.method)
        return false;
    out.name = localName(out.method.name());
    // Only a plain xmlns attribute on the method element counts; a prefixed declaration leaves the
    // default.
    out.ns = out.method.attribute("xmlns").as_string();
    if (out.ns.empty())
        out.ns = kDefaultNs;
    out.argsJson = toJson(out.method, out.name);
    return true;
}

} // namespace envelope
