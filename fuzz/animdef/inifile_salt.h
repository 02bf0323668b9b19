// Stand-in for the generated header of the build: the fuzzer never signs.
#pragma once
#define VK_SIGN_SALT_LITERAL "fuzz-salt-not-for-signing!"
