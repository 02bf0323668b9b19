#pragma once

// A raw TCP sink on loopback: it accepts connections and reads and drops
// every byte that reaches it, answering nothing. It stands in for the hosts
// of the client's upload connection test, which pushes an endless request
// body and only measures how fast the bytes leave.
namespace sink {

// Binds 127.0.0.1:port (0: a free port); returns the port or -1.
int bind(int port);
// Accepts connections for ever; each gets a thread of its own.
void serve();

} // namespace sink
