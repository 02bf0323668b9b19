#pragma once

class BSoapValue;

// Helpers shared by the protocol object's source files.

// A SOAP value as indented "name=value" lines on the debug output; every line
// passes the redaction helper, so tokens, hashes and folder passwords stay
// masked.
void printRedactedSoap(const BSoapValue& value, int indent = 0);
