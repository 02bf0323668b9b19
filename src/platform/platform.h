#pragma once

// Our layer in place of the desktop interfaces the client was designed
// around. Each service is an interface with a Linux backend and a fake that
// tests install; tests never reach the real one.
namespace Platform {
}
